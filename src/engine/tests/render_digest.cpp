// Renders a fixed instrument and a fixed effect chain through the engine interface and writes
// the raw float output to stdout. 31-engine-determinism.sh builds this with GCC and Clang at
// -O0 and -O2 and requires the four outputs to be identical byte for byte.

#include "RuntimeFixtures.h"

#include <cstdio>
#include <vector>

namespace
{
void emit (const std::vector<float>& data) { std::fwrite (data.data(), sizeof (float), data.size(), stdout); }

// Runs the input through eq, saturator, chorus, delay, reverb and width in series, then mixes that
// with the dry input ahead of a final gain, so a difference in one stage can reach the output. The
// bindings let parameters drive the chain while it runs; a "steps" value of 3, for example, maps
// to a delay feedback of 27.
rt::Package effectChain()
{
    auto p = rt::effect ("zbp_chain0001");
    p.graph["main"] = rt::Json::parse (R"({
        "nodes": [ { "id": "eq", "type": "eq@1", "params": { "type": "lowshelf", "gain": 6 } },
                   { "id": "sat", "type": "saturate@1", "params": { "mode": "tape", "drive": 12, "oversample": "4" } },
                   { "id": "ch", "type": "chorus@1" }, { "id": "dl", "type": "delay@1", "params": { "time": 40, "feedback": 60 } },
                   { "id": "rv", "type": "reverb@1" }, { "id": "w", "type": "width@1", "params": { "pan": 30 } },
                   { "id": "m", "type": "mix@1" }, { "id": "g", "type": "gain@1" } ],
        "connections": [ { "from": "input", "to": "eq.in" }, { "from": "eq.out", "to": "sat.in" }, { "from": "sat.out", "to": "ch.in" },
                         { "from": "ch.out", "to": "dl.in" }, { "from": "dl.out", "to": "rv.in" }, { "from": "rv.out", "to": "w.in" },
                         { "from": "input", "to": "m.dry" }, { "from": "w.out", "to": "m.wet" }, { "from": "m.out", "to": "g.in" } ],
        "output": "g.out" })");
    p.graph["bindings"] = rt::Json::parse (R"([
        { "param": "amp", "to": [ { "target": "g.amp" } ] },
        { "param": "steps", "to": [ { "target": "dl.feedback", "map": { "curve": "linear", "from": [0, 10], "to": [0, 90] } } ] },
        { "param": "on", "to": [ { "target": "m.mix", "map": { "curve": "enum", "table": { "true": 70, "false": 0 } } } ] },
        { "param": "shape", "to": [ { "target": "sat.mode" } ] } ])");
    return p;
}

std::vector<float> run (const rt::Package& package, bool withInput)
{
    zb::Engine* engine = zb_engine_create (48000, 256);
    // A load failure goes to stderr with exit code 1, because stdout carries nothing but sample
    // data.
    if (package.loadInto (engine) != 0)
    {
        std::fprintf (stderr, "render_digest: %s\n", zb_engine_last_error (engine));
        std::exit (1);
    }

    // A deterministic input: integer noise, no library maths.
    uint32_t seed = 12345;
    std::vector<float> in (256), left (256), right (256), all;
    for (int block = 0; block < 200; ++block)
    {
        for (auto& s : in)
        {
            // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence does not depend
            // on the compiler or optimisation level.
            seed = seed * 1664525u + 1013904223u;
            // The shift leaves a 24-bit signed integer, which a float holds exactly; dividing by
            // 2^24 gives -0.5 up to just below 0.5.
            s = (float) ((int32_t) seed >> 8) / 16777216.0f;
        }
        // Three notes, seven semitones apart, start 37 samples after one another: block 25 plays
        // 49, 56 and 63 at offsets 0, 37 and 74.
        if (block % 25 == 0)
            for (int n = 0; n < 3; ++n)
                rt::midi (engine, 0x90, 48 + 7 * n + block % 12, 90, n * 37);
        // Subtracting 12 recovers the block that started the chord, so block 37 releases the same
        // 49, 56 and 63.
        if (block % 25 == 12)
            for (int n = 0; n < 3; ++n)
                rt::midi (engine, 0x80, 48 + 7 * n + (block - 12) % 12, 0, 5);
        zb_engine_set_param (engine, 0, (block % 10) / 10.0, 19);
        if (block == 50)
            zb_engine_select_preset (engine, 1, 0);
        rt::midi (engine, 0xE0, 0, (unsigned char) (block % 128), 100);

        const float* inputs[2] = { in.data(), in.data() };
        float* outputs[2] = { left.data(), right.data() };
        zb_engine_render (engine, withInput ? inputs : nullptr, outputs, 256);
        // Channels are stored one after the other, 256 left samples and then 256 right, not
        // interleaved.
        all.insert (all.end(), left.begin(), left.end());
        all.insert (all.end(), right.begin(), right.end());
    }
    zb_engine_destroy (engine);
    return all;
}
} // namespace

int main()
{
    emit (run (rt::synth (8), false));
    emit (run (effectChain(), true));
    return 0;
}
