// Feeds arbitrary bytes to the package reader, and arbitrary JSON to the validation and the
// graph compiler. Any exception is a refusal, which is fine; a crash, a leak, a hang or a
// memory blow-up is a fault.

#include "graph/CompiledGraph.h"
#include "package/LoadError.h"
#include "package/ParsedPlugin.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace
{
const char* const manifestTemplate = R"({"format": "zb-plugin/1", "id": "zbp_fuzzfuzz", "version": "1.0.0", "name": "F", "kind": "instrument",
        "engine": {"profile": "rt1"}, "parameters": [{"id": "p", "slot": 1, "name": "P", "type": "float", "min": 0, "max": 1, "default": 0}],
        "samples": [{"id": "kick", "name": "Kick"}], "presets": ["init"], "defaultPreset": "init", "io": {"midiIn": true}})";

const char* const presetTemplate = R"({"format": "zb-preset/1", "id": "init", "name": "Init", "values": {"p": 0.5}})";

void loadAndCompile (zb::PackageFiles&& files)
{
    try
    {
        const auto plugin = zb::parsePlugin (std::move (files));
        (void) zb::compileGraph (plugin, 48000.0);
    }
    catch (const std::exception&)
    {
    }
}

zb::PackageFiles templateFiles()
{
    zb::PackageFiles files;
    const auto put = [&] (const char* name, const std::string& text)
    { files[name] = { text.begin(), text.end() }; };
    put ("manifest.json", manifestTemplate);
    put ("presets/init.json", presetTemplate);
    return files;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    const uint8_t mode = data[0];
    ++data;
    --size;

    switch (mode % 3)
    {
        case 0: // an archive
            try
            {
                loadAndCompile (zb::readPackage (data, size));
            }
            catch (const std::exception&)
            {
            }
            break;

        case 1: // a graph document inside a valid package
        {
            auto files = templateFiles();
            files["dsp/graph.json"] = { data, data + size };
            loadAndCompile (std::move (files));
            break;
        }

        default: // a manifest and a graph, split at the first NUL
        {
            const auto* split = static_cast<const uint8_t*> (std::memchr (data, 0, size));
            const size_t first = split != nullptr ? (size_t) (split - data) : size;
            auto files = templateFiles();
            files["manifest.json"] = { data, data + first };
            if (split != nullptr)
                files["dsp/graph.json"] = { split + 1, data + size };
            loadAndCompile (std::move (files));
            break;
        }
    }
    return 0;
}
