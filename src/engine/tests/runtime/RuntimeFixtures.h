/*
 * Supplies the packages, sample data and driving calls that the runtime tests share. A builder
 * returns a Package by value, the test edits its JSON or adds files, and loadInto turns the result
 * into named byte entries for the C interface. The JSON type keeps keys in insertion order. After
 * loading, midi queues events and renderLeft runs the engine so that they take effect.
 */
#pragma once

// Small packages for the runtime tests, built as JSON in the test so a case can bend one
// field, plus helpers to load them and to drive an engine block by block.

#include "package/PackageFiles.h"
#include "zb_engine.h"

#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace rt
{
using Json = nlohmann::ordered_json;

// Copies the characters without a terminator, so the file size equals the text length.
inline std::vector<unsigned char> bytesOf (const std::string& text) { return { text.begin(), text.end() }; }

// Holds a package in editable form; nothing is checked or serialised until files() runs, so edits
// may come in any order before loading.
struct Package
{
    Json manifest;
    Json graph;
    // Each preset becomes a file named after its own id. The manifest has its own list of ids, and
    // the two must be kept in step when a preset is added.
    std::vector<Json> presets;
    zb::PackageFiles extra;

    zb::PackageFiles files() const
    {
        // Starts from the extra files, so the generated manifest, graph and presets replace an
        // extra file at the same path. For the same reason, the later of two presets with one id
        // wins.
        zb::PackageFiles f = extra;
        f["manifest.json"] = bytesOf (manifest.dump());
        f["dsp/graph.json"] = bytesOf (graph.dump());
        for (const auto& p : presets)
            f["presets/" + p["id"].get<std::string>() + ".json"] = bytesOf (p.dump());
        return f;
    }

    /** Loads through the C interface, as a host does. */
    int loadInto (zb::Engine* engine) const
    {
        // The entries only point at the names and bytes inside f, so f has to stay alive until
        // zb_engine_load returns. Passing files() straight into the loop would leave them
        // dangling.
        const auto f = files();
        std::vector<zb::PackageEntry> entries;
        for (const auto& [name, bytes] : f)
            entries.push_back ({ name.c_str(), bytes.data(), bytes.size() });
        // Hands back the engine's result code, 0 on success, for the caller to check.
        return zb_engine_load (engine, entries.data(), (int) entries.size());
    }
};

// Values are in plain units, as in 200.0 for a cutoff. Leaving samples out omits the key
// altogether, while an empty object writes it, so a test can have either form.
inline Json preset (const std::string& id, Json values, Json samples = nullptr)
{
    Json p = { { "format", "zb-preset/1" }, { "id", id }, { "name", id + " sound" }, { "values", std::move (values) } };
    if (! samples.is_null())
        p["samples"] = std::move (samples);
    return p;
}

/** An effect: input -> gain -> output, with a float, an int, a bool and an enum parameter and one
    sample slot "kick" without a default. */
inline Package effect (const std::string& id = "zbp_effect001")
{
    Package p;
    // The tests address parameters by position from 0, not by the "slot" numbers here: amp is
    // index 0 with slot 1. The sample default is null, so kick stays empty until a test loads one.
    p.manifest = Json::parse (R"({
        "format": "zb-plugin/1", "version": "1.2.3", "name": "Test Effect",
        "kind": "effect", "engine": { "profile": "rt1" },
        "parameters": [
            { "id": "amp", "slot": 1, "name": "Amp", "type": "float", "min": 0, "max": 1, "default": 1, "unit": "linear" },
            { "id": "steps", "slot": 2, "name": "Steps", "type": "int", "min": 0, "max": 10, "default": 3 },
            { "id": "on", "slot": 3, "name": "On", "type": "bool", "default": true },
            { "id": "shape", "slot": 4, "name": "Shape", "type": "enum", "default": "soft",
              "options": [ { "value": "soft", "label": "Soft" }, { "value": "tape", "label": "Tape" } ] }
        ],
        "samples": [ { "id": "kick", "name": "Kick", "default": null } ],
        "presets": [ "init", "quiet" ], "defaultPreset": "init", "io": { "midiIn": false } })");
    p.manifest["id"] = id;
    // The output is taken from g.out, so the saturate and width nodes run but are not heard;
    // changes to them show in the instance's value slots. The steps map stretches 0..10 to 0..30,
    // so the default of 3 gives a drive of 9.
    p.graph = Json::parse (R"({
        "format": "zb-graph/1",
        "main": { "nodes": [ { "id": "g", "type": "gain@1" }, { "id": "sat", "type": "saturate@1" }, { "id": "w", "type": "width@1" } ],
                  "connections": [ { "from": "input", "to": "g.in" }, { "from": "g.out", "to": "sat.in" }, { "from": "sat.out", "to": "w.in" } ],
                  "output": "g.out" },
        "bindings": [
            { "param": "amp", "to": [ { "target": "g.amp" } ] },
            { "param": "steps", "to": [ { "target": "sat.drive", "map": { "curve": "linear", "from": [0, 10], "to": [0, 30] } } ] },
            { "param": "on", "to": [ { "target": "w.width", "map": { "curve": "enum", "table": { "true": 100, "false": 0 } } } ] },
            { "param": "shape", "to": [ { "target": "sat.mode" } ] } ] })");
    // Both ids match the manifest's list, in the same order, which makes "init" preset 0 and
    // "quiet" preset 1. "init" sets nothing, so it leaves each parameter at its default.
    p.presets.push_back (preset ("init", Json::object()));
    p.presets.push_back (preset ("quiet", { { "amp", 0.25 } }));
    return p;
}

/** An instrument: per voice noise -> gain whose amp is the note gate, so a voice sounds from
    its note-on sample exactly; an adsr is the amplitude envelope the voice ends by. */
inline Package gateInstrument (int voices = 4, const std::string& mode = "poly")
{
    Package p;
    p.manifest = Json::parse (R"({
        "format": "zb-plugin/1", "id": "zbp_gates0001", "version": "1.0.0", "name": "Gates",
        "kind": "instrument", "engine": { "profile": "rt1" },
        "parameters": [ { "id": "level", "slot": 1, "name": "Level", "type": "float", "min": -60, "max": 6, "default": 0, "unit": "dB" } ],
        "presets": [ "init" ], "defaultPreset": "init", "io": { "midiIn": true } })");
    // The vca's own amp is 0 and the gate is added with amount 1, so a voice is silent until its
    // note begins and at full gain from that sample on. The noise source makes that first sample
    // audible, where a wave could start at zero.
    p.graph = Json::parse (R"({
        "format": "zb-graph/1",
        "voice": { "nodes": [ { "id": "n", "type": "noise@1", "params": { "level": 0 } }, { "id": "env", "type": "adsr@1", "params": { "attack": 0, "release": 1 } },
                              { "id": "vca", "type": "gain@1", "params": { "amp": 0 } } ],
                   "connections": [ { "from": "n.out", "to": "vca.in" }, { "from": "note.gate", "to": "vca.amp", "amount": 1 } ],
                   "output": "vca.out", "config": { "voices": 4, "mode": "poly", "ampEnv": "env" } },
        "main": { "nodes": [ { "id": "out", "type": "gain@1" } ], "connections": [ { "from": "voices", "to": "out.in" } ], "output": "out.out" },
        "bindings": [ { "param": "level", "to": [ { "target": "out.gain" } ] } ] })");
    // Replaces the voice count and mode written in the JSON above, so the arguments decide and the
    // literals there have no effect.
    p.graph["voice"]["config"]["voices"] = voices;
    p.graph["voice"]["config"]["mode"] = mode;
    p.presets.push_back (preset ("init", Json::object()));
    return p;
}

/** The reference voice: saw -> state-variable filter -> VCA driven by an ADSR. */
inline Package synth (int voices = 8)
{
    Package p;
    p.manifest = Json::parse (R"({
        "format": "zb-plugin/1", "id": "zbp_synth0001", "version": "2.0.0", "name": "Synth",
        "kind": "instrument", "engine": { "profile": "rt1" },
        "parameters": [
            { "id": "cutoff", "slot": 1, "name": "Cutoff", "type": "float", "min": 20, "max": 20000, "default": 8000, "unit": "Hz", "scale": "log" },
            { "id": "release", "slot": 2, "name": "Release", "type": "float", "min": 1, "max": 30000, "default": 300, "unit": "ms", "scale": "exp" }
        ],
        "presets": [ "init", "dark" ], "defaultPreset": "init", "io": { "midiIn": true } })");
    // The main section has no nodes and passes the mixed voices straight out. Both parameters are
    // bound to nodes inside the voice, so a change has to reach the voices themselves.
    p.graph = Json::parse (R"({
        "format": "zb-graph/1",
        "voice": { "nodes": [ { "id": "osc1", "type": "osc@1", "params": { "wave": "saw" } }, { "id": "filt", "type": "svf@1" },
                              { "id": "env", "type": "adsr@1" }, { "id": "vca", "type": "gain@1", "params": { "amp": 0 } } ],
                   "connections": [ { "from": "osc1.out", "to": "filt.in" }, { "from": "filt.out", "to": "vca.in" },
                                    { "from": "env.out", "to": "vca.amp", "amount": 1 } ],
                   "output": "vca.out", "config": { "voices": 8, "mode": "poly", "ampEnv": "env" } },
        "main": { "nodes": [], "output": "voices" },
        "bindings": [ { "param": "cutoff", "to": [ { "target": "filt.cutoff" } ] },
                      { "param": "release", "to": [ { "target": "env.release" } ] } ] })");
    p.graph["voice"]["config"]["voices"] = voices;
    p.presets.push_back (preset ("init", Json::object()));
    // Sets only cutoff, far below its default of 8000, and leaves release at its default.
    p.presets.push_back (preset ("dark", { { "cutoff", 200.0 } }));
    return p;
}

/** A 16-bit PCM WAV of the given frames (interleaved). */
inline std::vector<unsigned char> wav16 (const std::vector<float>& interleaved, int channels, uint32_t rate)
{
    std::vector<unsigned char> b;
    auto put = [&b] (uint32_t v, int bytes)
    {
        // WAV numbers are little-endian, so the lowest byte goes first, whatever the byte order of
        // the machine.
        for (int i = 0; i < bytes; ++i)
            b.push_back ((unsigned char) (v >> (8 * i)));
    };
    auto tag = [&b] (const char* t)
    { b.insert (b.end(), t, t + 4); };
    const uint32_t dataBytes = (uint32_t) interleaved.size() * 2;
    tag ("RIFF");
    // 36 is what follows this field before the sample data: 4 for "WAVE", 24 for the format chunk
    // and 8 for the data header. 480 mono samples give 960 data bytes, 996 here, and a file of
    // 1004 bytes.
    put (36 + dataBytes, 4);
    tag ("WAVE");
    tag ("fmt ");
    put (16, 4);
    // Format 1 is plain PCM. The fields after it follow from the arguments: mono at 48000 gives
    // 96000 bytes per second and 2 bytes per frame.
    put (1, 2);
    put ((uint32_t) channels, 2);
    put (rate, 4);
    put (rate * (uint32_t) channels * 2, 4);
    put ((uint32_t) channels * 2, 2);
    put (16, 2);
    tag ("data");
    put (dataBytes, 4);
    for (float s : interleaved)
        put ((uint32_t) (uint16_t) (int16_t) (s * 32767.0f), 2);
    return b;
}

/** Renders count samples in blocks of `block` with silent input; returns the left channel. */
inline std::vector<float> renderLeft (zb::Engine* engine, int count, int block = 64, std::vector<float>* right = nullptr)
{
    std::vector<float> left ((size_t) count), r ((size_t) count);
    for (int done = 0; done < count;)
    {
        const int n = std::min (block, count - done);
        float* out[2] = { left.data() + done, r.data() + done };
        zb_engine_render (engine, nullptr, out, n);
        done += n;
    }
    if (right != nullptr)
        *right = r;
    return left;
}

// Always sends three bytes, with the channel in the low half of the status. The event is only
// queued: a render has to follow before it is heard.
inline void midi (zb::Engine* engine, int status, int d1, int d2, int offset = 0)
{
    const unsigned char bytes[3] = { (unsigned char) status, (unsigned char) d1, (unsigned char) d2 };
    zb_engine_midi (engine, bytes, 3, offset);
}
} // namespace rt
