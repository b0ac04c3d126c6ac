// The effect kinds inside a loaded package, through the engine's C interface.
#include "package/PackageFiles.h"
#include "zb_engine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace
{
using Json = nlohmann::ordered_json;

// A package in memory, reduced to a manifest, a graph and the one preset the manifest names.
struct Package
{
    Json manifest, graph;

    int loadInto (zb::Engine* engine) const
    {
        zb::PackageFiles files;
        // Stores the JSON as bytes under its path in the package.
        auto put = [&] (const std::string& name, const Json& j)
        {
            const auto text = j.dump();
            files[name] = std::vector<unsigned char> (text.begin(), text.end());
        };
        put ("manifest.json", manifest);
        put ("dsp/graph.json", graph);
        put ("presets/init.json", Json { { "format", "zb-preset/1" }, { "id", "init" }, { "name", "Init" }, { "values", Json::object() } });
        // The entries only point at the names and bytes held by files, so files must stay
        // unchanged from here until the load has returned.
        std::vector<zb::PackageEntry> entries;
        for (const auto& [name, bytes] : files)
            entries.push_back ({ name.c_str(), bytes.data(), bytes.size() });
        return zb_engine_load (engine, entries.data(), (int) entries.size());
    }
};

// Builds the manifest for an instrument or an effect; midiIn is true only for "instrument". The
// level parameter is the one the graphs below bind to a node.
Json manifest (const std::string& kind)
{
    return Json::parse (R"({ "format": "zb-plugin/1", "id": "zbp_effects0001", "version": "1.0.0", "name": "Effects",
        "kind": ")" + kind
                        + R"(", "engine": { "profile": "rt1" },
        "parameters": [ { "id": "level", "slot": 1, "name": "Level", "type": "float", "min": -60, "max": 6, "default": 0, "unit": "dB" } ],
        "presets": [ "init" ], "defaultPreset": "init", "io": { "midiIn": )"
                        + (kind == "instrument" ? "true" : "false") + " } }");
}

/** Sixteen voices, each an oscillator through a chain of long delays into an enveloped VCA. */
Package echoingVoices (int delays)
{
    Package p;
    p.manifest = manifest ("instrument");
    Json nodes = Json::array ({ { { "id", "osc" }, { "type", "osc@1" } } });
    Json connections = Json::array();
    // Tail of the chain so far. Every delay connects to it and then becomes it, so with no delays
    // the oscillator would feed the VCA directly.
    std::string previous = "osc";
    for (int i = 0; i < delays; ++i)
    {
        const std::string id = "echo" + std::to_string (i);
        // Only maxTime is set, because the memory of a delay depends on it and not on the time in
        // use.
        nodes.push_back ({ { "id", id }, { "type", "delay@1" }, { "params", { { "maxTime", 4000 } } } });
        connections.push_back ({ { "from", previous + ".out" }, { "to", id + ".in" } });
        previous = id;
    }
    nodes.push_back ({ { "id", "env" }, { "type", "adsr@1" } });
    // amp starts at 0 and the envelope adds to it with amount 1, so the envelope alone opens the
    // VCA.
    nodes.push_back ({ { "id", "vca" }, { "type", "gain@1" }, { "params", { { "amp", 0 } } } });
    connections.push_back ({ { "from", previous + ".out" }, { "to", "vca.in" } });
    connections.push_back ({ { "from", "env.out" }, { "to", "vca.amp" }, { "amount", 1 } });
    // 16 voices become 18 pooled ones with the two that fade, so each delay in the chain is paid
    // for 18 times.
    p.graph = { { "format", "zb-graph/1" },
                { "voice", { { "nodes", nodes }, { "connections", connections }, { "output", "vca.out" }, { "config", { { "voices", 16 }, { "mode", "poly" }, { "ampEnv", "env" } } } } },
                { "main", { { "nodes", Json::array() }, { "output", "voices" } } },
                { "bindings", Json::array ({ { { "param", "level" }, { "to", Json::array ({ { { "target", "vca.gain" } } }) } } }) } };
    return p;
}

// Renders silently into local buffers to show that the engine can run. The block of 256 frames
// equals the size given to zb_engine_create and zb_engine_prepare, and the samples are not
// checked.
void render (zb::Engine* engine, int blocks)
{
    std::vector<float> left (256), right (256);
    float* out[2] = { left.data(), right.data() };
    for (int i = 0; i < blocks; ++i)
        zb_engine_render (engine, nullptr, out, 256);
}
} // namespace

TEST (EngineDelayBound, VoicesWithinTheBoundLoadAndAFasterRateThatExceedsItIsRefused)
{
    // Three 4-second delays in each of 18 pooled voices: 108 MB at 48 kHz, 432 MB at 192 kHz.
    zb::Engine* engine = zb_engine_create (48000, 256);
    ASSERT_NE (engine, nullptr);
    // At 48 kHz a delay takes 2 MiB, and 18 * 3 of them make 108 MiB. At 192 kHz it takes 8 MiB,
    // which makes 432 MiB and exceeds the bound of 256.
    ASSERT_EQ (echoingVoices (3).loadInto (engine), 0) << zb_engine_last_error (engine);
    render (engine, 4);

    // The graph is already loaded and only the rate changes, so the bound has to be checked again
    // in prepare.
    EXPECT_EQ (zb_engine_prepare (engine, 192000, 256), -1);
    EXPECT_STREQ (zb_engine_last_error (engine), "graph: delay lines need more than 256 MB at this sample rate");

    // The instance built for 48 kHz keeps playing.
    EXPECT_STREQ (zb_engine_plugin_id (engine), "zbp_effects0001");
    // Rendering again after the refusal exercises the instance that was kept, which a
    // half-finished switch to 192 kHz would have broken.
    render (engine, 4);
    zb_engine_destroy (engine);
}

TEST (EngineDelayBound, AGraphBeyondTheBoundDoesNotLoad)
{
    // The same graph that loads at 48 kHz is refused when the engine starts at 192 kHz, this time
    // by the load itself and with the same message as from prepare.
    zb::Engine* engine = zb_engine_create (192000, 256);
    EXPECT_EQ (echoingVoices (3).loadInto (engine), -1);
    EXPECT_STREQ (zb_engine_last_error (engine), "graph: delay lines need more than 256 MB at this sample rate");
    EXPECT_STREQ (zb_engine_plugin_id (engine), "");
    zb_engine_destroy (engine);
}

TEST (EngineLatency, AnOversampledSaturatorInTheMainPathIsTheEnginesLatency)
{
    // Pairs of oversample choice and expected latency in samples. The choice is text because it is
    // spliced into the JSON as a string.
    for (const auto& [option, latency] : { std::pair<const char*, int> { "1", 0 }, { "2", 15 }, { "4", 19 } })
    {
        Package p;
        p.manifest = manifest ("effect");
        // The input reaches the blend twice, directly and through the saturator. The engine has to
        // report the delay of the slower path, so with oversample 2 the result is 15 although the
        // dry connection has none of its own.
        p.graph = Json::parse (R"({ "format": "zb-graph/1",
            "main": { "nodes": [ { "id": "sat", "type": "saturate@1", "params": { "oversample": ")"
                               + std::string (option) + R"(" } },
                                 { "id": "blend", "type": "mix@1" } ],
                      "connections": [ { "from": "input", "to": "sat.in" }, { "from": "input", "to": "blend.dry" }, { "from": "sat.out", "to": "blend.wet" } ],
                      "output": "blend.out" },
            "bindings": [ { "param": "level", "to": [ { "target": "sat.output" } ] } ] })");
        // A fresh engine per choice keeps the latency of one graph from carrying over into the
        // next.
        zb::Engine* engine = zb_engine_create (48000, 256);
        ASSERT_EQ (p.loadInto (engine), 0) << zb_engine_last_error (engine);
        EXPECT_EQ (zb_engine_latency (engine), latency) << "oversample " << option;
        zb_engine_destroy (engine);
    }
}
