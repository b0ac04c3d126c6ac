/*
 * Turns a map of entries into a ParsedPlugin: hash and size check first, then the manifest, whose
 * preset list and parameters drive the preset parsing, then the graph.
 */
#include "package/ParsedPlugin.h"

#include "package/LoadError.h"
#include "package/PackageHash.h"

namespace zb
{
const std::vector<unsigned char>* ParsedPlugin::findEntry (const std::string& name) const
{
    const auto it = entries.find (name);
    return it == entries.end() ? nullptr : &it->second;
}

ParsedPlugin parsePlugin (PackageFiles&& input)
{
    // Taken over at once, so no partial state survives a failure in the caller's map.
    PackageFiles files (std::move (input));
    // A moved-from map is valid but unspecified, so it is emptied explicitly.
    input.clear();

    ParsedPlugin plugin;
    plugin.hash = packageHash (files);

    size_t total = 0;
    for (const auto& [name, bytes] : files)
    {
        total += bytes.size();
        if (total > kMaxPackageBytes)
            throw LoadError ("package", "larger than 50 MB uncompressed");
    }

    plugin.manifest = parseManifest (files);
    plugin.presets = parsePresets (files, plugin.manifest);
    plugin.graph = parseGraphDocument (readJsonEntry (files, "dsp/graph.json"));
    // Moved last, as the parsers above read from files.
    plugin.entries = std::move (files);
    return plugin;
}
} // namespace zb
