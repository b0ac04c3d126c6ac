/*
 * Builds the demo instrument's ZIP archive with libzip from JSON texts held in the program. The
 * function opens the archive, queues one entry per text and then closes it, and the file is only
 * written at that close. Each failure is turned into a message before the archive handle is given
 * up, because the libzip error text belongs to that handle.
 */
#include "DemoPackage.h"

#include <utility>
#include <vector>
#include <zip.h>

namespace demo
{
namespace
{
    // The parameter ids must match the "param" names in the graph's bindings, and the preset ids
    // match the preset documents below. Order counts too: the demo program moves the cutoff as
    // parameter 0, so it has to stay first.
    const char* const manifest = R"({
  "format": "zb-plugin/1", "id": "zbp_demosaw01", "version": "1.0.0", "name": "Demo Saw",
  "kind": "instrument", "engine": { "profile": "rt1" },
  "parameters": [
    { "id": "cutoff", "slot": 1, "name": "Cutoff", "type": "float", "min": 20, "max": 20000, "default": 1200, "unit": "Hz", "scale": "log" },
    { "id": "release", "slot": 2, "name": "Release", "type": "float", "min": 1, "max": 30000, "default": 250, "unit": "ms", "scale": "exp" },
    { "id": "level", "slot": 3, "name": "Level", "type": "float", "min": -60, "max": 6, "default": -9, "unit": "dB" }
  ],
  "presets": [ "init", "bright" ], "defaultPreset": "init", "io": { "midiIn": true }
})";

    // Each manifest parameter needs at least one binding here, or compileBindings refuses the
    // package. A target is "node.param", so "filt.cutoff" means the cutoff of the node with id
    // filt.
    const char* const graph = R"({
  "format": "zb-graph/1",
  "voice": {
    "nodes": [ { "id": "osc1", "type": "osc@1", "params": { "wave": "saw" } },
               { "id": "filt", "type": "svf@1", "params": { "res": 30 } },
               { "id": "env", "type": "adsr@1", "params": { "attack": 8, "decay": 300, "sustain": 60 } },
               { "id": "vca", "type": "gain@1", "params": { "amp": 0 } } ],
    "connections": [ { "from": "osc1.out", "to": "filt.in" }, { "from": "filt.out", "to": "vca.in" },
                     { "from": "env.out", "to": "vca.amp", "amount": 1 } ],
    "output": "vca.out", "config": { "voices": 8, "mode": "poly", "ampEnv": "env" }
  },
  "main": { "nodes": [ { "id": "out", "type": "gain@1" } ], "connections": [ { "from": "voices", "to": "out.in" } ], "output": "out.out" },
  "bindings": [ { "param": "cutoff", "to": [ { "target": "filt.cutoff" } ] },
                { "param": "release", "to": [ { "target": "env.release" } ] },
                { "param": "level", "to": [ { "target": "out.gain" } ] } ]
})";

    const char* const initPreset = R"({ "format": "zb-preset/1", "id": "init", "name": "Init", "values": {} })";
    const char* const brightPreset = R"({ "format": "zb-preset/1", "id": "bright", "name": "Bright", "values": { "cutoff": 9000 } })";
} // namespace

std::string writeDemoInstrument (const std::string& path)
{
    const std::vector<std::pair<const char*, std::string>> entries = {
        { "manifest.json", manifest },
        { "dsp/graph.json", graph },
        { "presets/init.json", initPreset },
        { "presets/bright.json", brightPreset },
    };

    int code = 0;
    // ZIP_TRUNCATE drops the content of an archive left by an earlier run, so no stale entries
    // survive.
    zip_t* archive = zip_open (path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (archive == nullptr)
    {
        // There is no archive handle to ask after a failed open, so the message is made from the
        // code alone. It is copied into text before zip_error_fini releases the error.
        zip_error_t error;
        zip_error_init_with_code (&error, code);
        std::string text = std::string ("cannot create ") + path + ": " + zip_error_strerror (&error);
        zip_error_fini (&error);
        return text;
    }

    // The texts stay alive until zip_close, which is when libzip reads them.
    for (const auto& [name, text] : entries)
    {
        // The final 0 tells libzip not to free the buffer, which belongs to the strings in
        // entries.
        zip_source_t* source = zip_source_buffer (archive, text.data(), text.size(), 0);
        if (source == nullptr || zip_file_add (archive, name, source, ZIP_FL_ENC_UTF_8) < 0)
        {
            // zip_file_add takes over the source only when it succeeds, so after a failure it is
            // still ours to free.
            if (source != nullptr)
                zip_source_free (source);
            std::string problem = std::string ("cannot add ") + name + ": " + zip_strerror (archive);
            zip_discard (archive);
            return problem;
        }
    }

    // A failed zip_close leaves the archive open, so it has to be discarded here or it would leak.
    if (zip_close (archive) != 0)
    {
        std::string problem = std::string ("cannot write ") + path + ": " + zip_strerror (archive);
        zip_discard (archive);
        return problem;
    }
    return {};
}

} // namespace demo
