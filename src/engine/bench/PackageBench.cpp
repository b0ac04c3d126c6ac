// Loading a package end to end, as the engine's loading thread does: unzip, validate, hash,
// compile. The typical package should stay well under 5 ms.

#include "../tests/package/Fixtures.h"

#include "graph/CompiledGraph.h"
#include "package/ParsedPlugin.h"

#include <benchmark/benchmark.h>

namespace
{
using zbtest::Json;

// Ids count from 0 and slots from 1, so p0 sits in slot 1. Bindings and preset values refer to the
// id.
Json floatParam (int i)
{
    return { { "id", "p" + std::to_string (i) }, { "slot", i + 1 }, { "name", "P" + std::to_string (i) }, { "type", "float" }, { "min", 0 }, { "max", 1 }, { "default", 0.5 } };
}

// Parameters are left out; a caller that needs some adds them to the returned object, as
// typicalPackage does for its saturator.
Json nodeOf (const std::string& id, const std::string& type) { return { { "id", id }, { "type", type } }; }
Json wire (const std::string& from, const std::string& to) { return { { "from", from }, { "to", to } }; }
// Unlike wire, this carries an amount that scales the modulation. Endpoints are written node.port,
// and a mod node reached from another section takes the prefix mod:.
Json cv (const std::string& from, const std::string& to, double amount) { return { { "from", from }, { "to", to }, { "amount", amount } }; }
Json bind (int param, const std::vector<std::string>& targets)
{
    // The explicit array keeps "to" a list even when there are no targets.
    Json b { { "param", "p" + std::to_string (param) }, { "to", Json::array() } };
    for (const auto& t : targets)
        b["to"].push_back ({ { "target", t } });
    return b;
}

// Both counts must equal those given to manifestWith, so that each preset listed there has its
// file and each preset value names a declared parameter.
std::vector<unsigned char> archive (const Json& manifest, const Json& graph, int presetCount, int paramCount)
{
    std::vector<zbtest::ZipEntry> entries;
    entries.push_back ({ "manifest.json", zbtest::bytesOf (manifest.dump (2)), true });
    entries.push_back ({ "dsp/graph.json", zbtest::bytesOf (graph.dump (2)), true });
    for (int i = 0; i < presetCount; ++i)
    {
        // The first preset must be called init, because the manifest names it as the default. The
        // ids here follow the same pattern as the list in manifestWith.
        const auto id = i == 0 ? std::string ("init") : "preset-" + std::to_string (i);
        Json preset { { "format", "zb-preset/1" }, { "id", id }, { "name", id }, { "values", Json::object() } };
        // Values cycle through 0.0 to 0.9, inside the 0 to 1 range of floatParam; parameter 13
        // gets 0.3.
        for (int p = 0; p < paramCount; ++p)
            preset["values"]["p" + std::to_string (p)] = (p % 10) / 10.0;
        entries.push_back ({ "presets/" + id + ".json", zbtest::bytesOf (preset.dump (2)), true });
    }
    // Leading spaces are legal in JSON, so this is an empty object padded to 4002 bytes, which
    // gives the reader a file of some size without any layout content.
    entries.push_back ({ "ui/layout.json", zbtest::bytesOf (std::string (4000, ' ') + "{}"), true });
    return zbtest::makeZip (entries);
}

Json manifestWith (int paramCount, int presetCount)
{
    Json m = Json::parse (R"({"format": "zb-plugin/1", "id": "zbp_benchmark1", "version": "1.0.0", "name": "Bench", "kind": "instrument",
            "engine": {"profile": "rt1"}, "defaultPreset": "init", "io": {"midiIn": true}})");
    m["parameters"] = Json::array();
    for (int i = 0; i < paramCount; ++i)
        m["parameters"].push_back (floatParam (i));
    m["presets"] = Json::array();
    for (int i = 0; i < presetCount; ++i)
        m["presets"].push_back (i == 0 ? std::string ("init") : "preset-" + std::to_string (i));
    return m;
}

// Twenty nodes over three sections, sixteen parameters, ten presets.
std::vector<unsigned char> typicalPackage()
{
    Json g { { "format", "zb-graph/1" } };
    g["mod"] = { { "nodes", Json::array ({ nodeOf ("lfo1", "lfo@1"), nodeOf ("lfo2", "lfo@1") }) } };
    // Ten nodes here, with two in mod and eight in main, make the twenty. The connections mix
    // audio wires with modulation from envelopes, a mod section LFO, note velocity and a
    // controller, and filter.in takes two wires.
    g["voice"] = { { "nodes", Json::array ({ nodeOf ("osc1", "osc@1"), nodeOf ("osc2", "osc@1"), nodeOf ("noise1", "noise@1"), nodeOf ("mixer", "mix@1"), nodeOf ("filter", "svf@1"), nodeOf ("fenv", "adsr@1"), nodeOf ("env", "adsr@1"), nodeOf ("vibrato", "lfo@1"), nodeOf ("drive", "gain@1"), nodeOf ("vca", "gain@1") }) },
                   { "connections", Json::array ({ wire ("osc1.out", "mixer.dry"), wire ("osc2.out", "mixer.wet"), wire ("noise1.out", "filter.in"), wire ("mixer.out", "filter.in"), wire ("filter.out", "drive.in"), wire ("drive.out", "vca.in"), cv ("env.out", "vca.amp", 1), cv ("fenv.out", "filter.cutoff", 3), cv ("vibrato.out", "osc1.pitch", 0.2), cv ("vibrato.out", "osc2.pitch", 0.2), cv ("mod:lfo1.out", "filter.res", 10), cv ("note.vel", "drive.gain", 6), cv ("cc.1", "osc2.fine", 20) }) },
                   { "output", "vca.out" },
                   { "config", { { "voices", 8 }, { "mode", "poly" }, { "ampEnv", "env" } } } };
    g["main"] = { { "nodes", Json::array ({ nodeOf ("eq1", "eq@1"), nodeOf ("sat", "saturate@1"), nodeOf ("chorus", "chorus@1"), nodeOf ("echo", "delay@1"), nodeOf ("room", "reverb@1"), nodeOf ("wide", "width@1"), nodeOf ("hp", "svf@1"), nodeOf ("out", "gain@1") }) },
                  { "connections", Json::array ({ wire ("voices", "eq1.in"), wire ("eq1.out", "sat.in"), wire ("sat.out", "chorus.in"), wire ("chorus.out", "echo.in"), wire ("echo.out", "room.in"), wire ("room.out", "wide.in"), wire ("wide.out", "hp.in"), wire ("hp.out", "out.in"), cv ("mod:lfo2.out", "wide.pan", 20) }) },
                  { "output", "out.out" } };
    // Index 1 is sat in the node list above, so reordering that list would put the setting on
    // another node.
    g["main"]["nodes"][1]["params"] = { { "oversample", "2" } };
    // One target for each of the sixteen parameters, in order: p0 drives osc1.fine and p15 drives
    // out.gain. The list, the loop bound and the counts passed at the end must change together.
    const char* targets[] = { "osc1.fine", "osc2.detune", "osc1.level", "osc2.level", "noise1.level", "mixer.mix", "filter.cutoff", "filter.res", "drive.gain", "eq1.gain", "sat.drive", "chorus.mix", "echo.mix", "room.mix", "wide.width", "out.gain" };
    g["bindings"] = Json::array();
    for (int i = 0; i < 16; ++i)
        g["bindings"].push_back (bind (i, { targets[i] }));
    return archive (manifestWith (16, 10), g, 10, 16);
}

// Every limit at once: 3 x 64 nodes, 256 connections, 64 parameters, 128 bindings, 64 presets.
std::vector<unsigned char> largestPackage()
{
    Json g { { "format", "zb-graph/1" } };
    Json mod = Json::array(), voice = Json::array(), main = Json::array();
    // The three lists add up to the 256 connections: 156 in voice, 64 in main and 36 in mod. A
    // change to one loop has to be balanced in another to stay exactly at the limit.
    Json voiceLinks = Json::array(), mainLinks = Json::array(), modLinks = Json::array();
    for (int i = 0; i < 64; ++i)
    {
        mod.push_back (nodeOf ("m" + std::to_string (i), "lfo@1"));
        main.push_back (nodeOf ("g" + std::to_string (i), "gain@1"));
    }
    // One envelope, 31 oscillators and 32 gains fill the 64 voice nodes.
    voice.push_back (nodeOf ("env", "adsr@1"));
    for (int i = 0; i < 31; ++i)
        voice.push_back (nodeOf ("o" + std::to_string (i), "osc@1"));
    for (int i = 0; i < 32; ++i)
        voice.push_back (nodeOf ("v" + std::to_string (i), "gain@1"));
    for (int i = 0; i < 31; ++i)
        voiceLinks.push_back (wire ("o" + std::to_string (i) + ".out", "v" + std::to_string (i) + ".in"));
    // Chains the gains, so v1 to v30 each take their own oscillator as well as the gain before,
    // and everything reaches v31, the section's output.
    for (int i = 0; i < 31; ++i)
        voiceLinks.push_back (wire ("v" + std::to_string (i) + ".out", "v" + std::to_string (i + 1) + ".in"));
    for (int i = 0; i < 32; ++i)
        voiceLinks.push_back (cv ("env.out", "v" + std::to_string (i) + ".amp", 1));
    // Two modulators for each oscillator, on different inputs: m0 to m30 go to pitch, m31 to m61
    // to fine. For example, m40 reaches o9.fine.
    for (int i = 0; i < 62; ++i)
        voiceLinks.push_back (cv ("mod:m" + std::to_string (i) + ".out", "o" + std::to_string (i % 31) + (i < 31 ? ".pitch" : ".fine"), 0.1));
    mainLinks.push_back (wire ("voices", "g0.in"));
    for (int i = 0; i < 63; ++i)
        mainLinks.push_back (wire ("g" + std::to_string (i) + ".out", "g" + std::to_string (i + 1) + ".in"));
    // Links each LFO to the next one's rate, from m0 up to m36. The chain only runs forward, so it
    // has no cycle.
    for (int i = 0; i < 36; ++i)
        modLinks.push_back (cv ("m" + std::to_string (i) + ".out", "m" + std::to_string (i + 1) + ".rate", 0.5));

    g["mod"] = { { "nodes", mod }, { "connections", modLinks } };
    g["voice"] = { { "nodes", voice }, { "connections", voiceLinks }, { "output", "v31.out" }, { "config", { { "voices", 16 }, { "mode", "poly" }, { "ampEnv", "env" } } } };
    g["main"] = { { "nodes", main }, { "connections", mainLinks }, { "output", "g63.out" } };
    g["bindings"] = Json::array();
    // Each parameter is bound twice, first to a gain and then to an amp, so all 128 targets
    // differ: k = 70 binds p6 to g6.amp.
    for (int k = 0; k < 128; ++k)
        g["bindings"].push_back (bind (k % 64, { "g" + std::to_string (k % 64) + (k < 64 ? ".gain" : ".amp") }));
    return archive (manifestWith (64, 64), g, 64, 64);
}

// The archive is built by the caller before the loop starts, so generating and zipping the JSON is
// not timed.
void loadAndCompile (benchmark::State& state, const std::vector<unsigned char>& zip)
{
    for (auto _ : state)
    {
        // Read afresh in each iteration because the files are moved into parsePlugin. The plugin
        // and the graph are also destroyed inside the loop, so their release is part of the
        // measured time.
        auto files = zb::readPackage (zip.data(), zip.size());
        const auto plugin = zb::parsePlugin (std::move (files));
        auto graph = zb::compileGraph (plugin, 48000.0);
        benchmark::DoNotOptimize (graph);
    }
    state.counters["archive bytes"] = (double) zip.size();
}

void BM_LoadAndCompileTypicalPackage (benchmark::State& state) { loadAndCompile (state, typicalPackage()); }
void BM_LoadAndCompileLargestPackage (benchmark::State& state) { loadAndCompile (state, largestPackage()); }

// Times compilation alone by unzipping and parsing once beforehand. Set against the load benchmark
// for the same package, it shows how much of the total is spent before compiling.
void BM_CompileTypicalPackage (benchmark::State& state)
{
    const auto zip = typicalPackage();
    const auto plugin = zb::parsePlugin (zb::readPackage (zip.data(), zip.size()));
    for (auto _ : state)
        benchmark::DoNotOptimize (zb::compileGraph (plugin, 48000.0));
}
} // namespace

BENCHMARK (BM_LoadAndCompileTypicalPackage)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LoadAndCompileLargestPackage)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_CompileTypicalPackage)->Unit (benchmark::kMillisecond);
