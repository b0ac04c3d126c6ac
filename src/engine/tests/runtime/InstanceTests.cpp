/*
 * Renders small graphs through a real engine and checks either the samples or the state inside the
 * running instance: loop timing, latency alignment, voice reuse, recovery from NaN, amount ramps
 * and sample loading. The effect tests build their package with mainGraph and play it through
 * renderWithInput. Tests that look inside the instance first render a 32-sample chunk after
 * loading, because a load waits until a render installs it. Times are counted at 48000 Hz, where 1
 * ms is 48 samples.
 */
#include "RuntimeFixtures.h"

#include "runtime/Engine.h"
#include "runtime/PluginInstance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
// Feeds the same signal to both channels and returns the left one. The input length must be a
// multiple of block, because each call reads and writes a full block; a remainder would run past
// the end of the vectors.
std::vector<float> renderWithInput (const rt::Package& p, const std::vector<float>& input, int block = 64)
{
    zb::Engine* engine = zb_engine_create (48000, 512);
    EXPECT_EQ (p.loadInto (engine), 0) << zb_engine_last_error (engine);
    std::vector<float> l (input.size()), r (input.size());
    for (size_t d = 0; d < input.size(); d += (size_t) block)
    {
        const float* in[2] = { input.data() + d, input.data() + d };
        float* out[2] = { l.data() + d, r.data() + d };
        zb_engine_render (engine, in, out, block);
    }
    zb_engine_destroy (engine);
    return l;
}

// Puts the given main graph into the effect fixture. Bindings, parameters and samples are emptied
// so that nothing refers to a node the new graph lacks, and the presets are replaced by ones
// without values for the same reason.
rt::Package mainGraph (const char* graphMain)
{
    auto p = rt::effect ("zbp_graph0001");
    p.graph["main"] = rt::Json::parse (graphMain);
    p.graph["bindings"] = rt::Json::array();
    p.manifest["parameters"] = rt::Json::array();
    p.manifest["samples"] = rt::Json::array();
    p.presets = { rt::preset ("init", rt::Json::object()), rt::preset ("quiet", rt::Json::object()) };
    return p;
}

// The length must be at least 1, since the first sample is written unconditionally.
std::vector<float> impulse (size_t n)
{
    std::vector<float> x (n, 0.0f);
    x[0] = 0.5f;
    return x;
}

TEST (Instance, AFeedbackLoopThroughADelayCarriesOneExtraChunk)
{
    // g -> delay (1 ms, wet only) -> back into g: the back edge reads the previous chunk.
    const auto p = mainGraph (R"({
        "nodes": [ { "id": "g", "type": "gain@1" }, { "id": "dl", "type": "delay@1", "params": { "time": 1, "feedback": 0, "mix": 100 } } ],
        "connections": [ { "from": "input", "to": "g.in" }, { "from": "g.out", "to": "dl.in" }, { "from": "dl.out", "to": "g.in" } ],
        "output": "g.out" })");
    const auto out = renderWithInput (p, impulse (512));

    std::vector<size_t> echoes;
    for (size_t i = 0; i < out.size(); ++i)
        if (std::abs (out[i]) > 0.2f)
            echoes.push_back (i);
    ASSERT_GE (echoes.size(), 3u);
    EXPECT_EQ (echoes[0], 0u);
    EXPECT_EQ (echoes[1], 48u + 32u) << "1 ms plus the chunk on the back edge";
    EXPECT_EQ (echoes[2], 2 * (48u + 32u));
}

TEST (Instance, ParallelPathsAreAlignedForLatency)
{
    // An oversampled saturator at mix 0 passes its input delayed by its latency; mixed half and
    // half with the direct path, the sum equals that delayed input only when the direct path is
    // delayed by the same amount.
    const auto aligned = mainGraph (R"({
        "nodes": [ { "id": "sat", "type": "saturate@1", "params": { "oversample": "4", "mix": 0 } }, { "id": "m", "type": "mix@1" } ],
        "connections": [ { "from": "input", "to": "sat.in" }, { "from": "input", "to": "m.dry" }, { "from": "sat.out", "to": "m.wet" } ],
        "output": "m.out" })");
    // The reference: the same saturator without the direct path, so its output is the input
    // delayed by the latency.
    const auto alone = mainGraph (R"({
        "nodes": [ { "id": "sat", "type": "saturate@1", "params": { "oversample": "4", "mix": 0 } } ],
        "connections": [ { "from": "input", "to": "sat.in" } ], "output": "sat.out" })");

    std::vector<float> x (1024);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.4f * (float) std::sin ((double) i * 0.07);
    const auto a = renderWithInput (aligned, x, 100 - 36); // odd blocks: sub-block splits
    const auto b = renderWithInput (alone, x);

    zb::Engine* probe = zb_engine_create (48000, 512);
    ASSERT_EQ (alone.loadInto (probe), 0);
    // With no latency there would be nothing to align, and the comparison below would pass without
    // testing anything.
    EXPECT_GT (zb_engine_latency (probe), 0);
    zb_engine_destroy (probe);

    // If the direct path arrived early, the mix would average two shifted sines and drift from the
    // reference by far more than this tolerance.
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR (a[i], b[i], 1e-6) << i;
}

TEST (Instance, AReusedVoiceStartsLikeAFreshOne)
{
    // A voice whose graph keeps signal outside its nodes (a delay lining up a direct path with an
    // oversampled saturator, a loop back through a delay) plays a note the same whether it is new
    // or was last stolen at full level.
    const char* compensated = R"({
        "nodes": [ { "id": "o", "type": "osc@1" }, { "id": "sat", "type": "saturate@1", "params": { "oversample": "4" } },
                   { "id": "m", "type": "mix@1", "params": { "mix": 0 } }, { "id": "env", "type": "adsr@1", "params": { "attack": 0, "release": 1 } } ],
        "connections": [ { "from": "o.out", "to": "sat.in" }, { "from": "o.out", "to": "m.dry" }, { "from": "sat.out", "to": "m.wet" } ],
        "output": "m.out", "config": { "voices": 1, "mode": "poly", "ampEnv": "env" } })";
    // Here the leftover signal could sit on the back edge and in the delay line instead of in a
    // latency delay.
    const char* loop = R"({
        "nodes": [ { "id": "o", "type": "osc@1" }, { "id": "g", "type": "gain@1" }, { "id": "dl", "type": "delay@1", "params": { "time": 1, "feedback": 0, "mix": 100 } },
                   { "id": "env", "type": "adsr@1", "params": { "attack": 0, "release": 1 } } ],
        "connections": [ { "from": "o.out", "to": "g.in" }, { "from": "g.out", "to": "dl.in" }, { "from": "dl.out", "to": "g.in" } ],
        "output": "g.out", "config": { "voices": 1, "mode": "poly", "ampEnv": "env" } })";

    struct Case
    {
        const char* name;
        const char* voice;
        int offset;
    };
    // Offset 10 starts the note inside a 32-sample chunk, so clearing the voice has to work there
    // as well as at a chunk boundary.
    for (const auto& c : { Case { "compensated", compensated, 0 }, Case { "compensated mid-chunk", compensated, 10 }, Case { "loop", loop, 0 }, Case { "loop mid-chunk", loop, 10 } })
    {
        auto p = rt::gateInstrument (1);
        p.graph["voice"] = rt::Json::parse (c.voice);

        // The voice output of note 60 over four chunks, after `before` ran.
        auto play = [&] (bool reused)
        {
            zb::Engine* engine = zb_engine_create (48000, 512);
            EXPECT_EQ (p.loadInto (engine), 0) << zb_engine_last_error (engine);
            // Installs the package, so that currentInstance below is the one that owns the voice.
            rt::renderLeft (engine, 32);
            const auto& voice = engine->currentInstance()->voicePool()[0];
            if (reused)
            {
                rt::midi (engine, 0x90, 60, 100);
                rt::renderLeft (engine, 320, 32);
                rt::midi (engine, 0x90, 72, 100); // steals the voice of 60
                rt::renderLeft (engine, 320, 32);
                rt::midi (engine, 0x80, 72, 0);
                // One second of rendering after the note off lets the release finish, so the voice
                // is idle before the note under test.
                rt::renderLeft (engine, 48000, 32);
            }
            // Both runs must start from an idle voice; otherwise the reused run would measure
            // another steal instead of a fresh start.
            EXPECT_EQ (voice.state, zb::Voice::idle) << c.name;
            rt::midi (engine, 0x90, 60, 100, c.offset);
            std::vector<float> out;
            for (int chunk = 0; chunk < 4; ++chunk)
            {
                rt::renderLeft (engine, 32, 32);
                // The voice buffer holds just the latest chunk, so it is copied after each render.
                // The first copy skips the samples before the note: with offset 10 the result has
                // 4 * 32 - 10 = 118 samples.
                out.insert (out.end(), voice.output->current[0] + (chunk == 0 ? c.offset : 0), voice.output->current[0] + 32);
            }
            EXPECT_EQ (voice.state, zb::Voice::held) << c.name;
            zb_engine_destroy (engine);
            return out;
        };
        const auto fresh = play (false);
        const auto reused = play (true);
        ASSERT_EQ (fresh.size(), reused.size());
        // Exact equality, not a tolerance, so that even a faint remainder of the earlier notes
        // shows.
        for (size_t i = 0; i < fresh.size(); ++i)
            ASSERT_EQ (reused[i], fresh[i]) << c.name << " sample " << i;
    }
}

TEST (Instance, NonFiniteOutputResetsTheInstanceWhichPlaysOnFromSilence)
{
    const auto p = mainGraph (R"({
        "nodes": [ { "id": "dl", "type": "delay@1", "params": { "time": 10, "feedback": 0, "mix": 100 } }, { "id": "m", "type": "mix@1" } ],
        "connections": [ { "from": "input", "to": "dl.in" }, { "from": "input", "to": "m.dry" }, { "from": "dl.out", "to": "m.wet" } ],
        "output": "m.out" })");
    auto x = impulse (1024);
    const auto clean = renderWithInput (p, x);
    // 10 ms is 480 samples. This proves that the echo exists when nothing goes wrong, so its
    // absence later means something.
    EXPECT_GT (std::abs (clean[480]), 0.2f) << "the echo 10 ms later";

    // The NaN comes after the impulse has entered the delay line and before its echo is due at
    // 480, so an echo that still sounds would betray an uncleared line.
    x[100] = std::nanf ("");
    const auto recovered = renderWithInput (p, x);
    // The silenced sample still passes the blocker, which carries the impulse's small tail.
    for (size_t i = 100; i < x.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (recovered[i])) << i;
        ASSERT_LT (std::abs (recovered[i]), 1e-3f) << "the delay line was cleared: " << i;
    }
}

TEST (Instance, AGraphThatBlowsUpInsideAFeedbackLoopRecovers)
{
    // input -> g (-6 dB) -> delay (1 ms, wet) -> back into g, played from the delay: a NaN reaches
    // the looped-back output in the chunk that is found bad.
    const auto p = mainGraph (R"({
        "nodes": [ { "id": "g", "type": "gain@1", "params": { "gain": -6 } }, { "id": "dl", "type": "delay@1", "params": { "time": 1, "feedback": 0, "mix": 100 } } ],
        "connections": [ { "from": "input", "to": "g.in" }, { "from": "g.out", "to": "dl.in" }, { "from": "dl.out", "to": "g.in" } ],
        "output": "dl.out" })");
    // Long enough for the comparison to start at sample 16000, well after the reset.
    std::vector<float> x (20480);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.3f * (float) std::sin ((double) i * 0.05);
    const auto clean = renderWithInput (p, x);

    // The two positions fall in different places within the 64-sample render calls: 100 lies in
    // the second 32-sample chunk of its call, 130 in the first chunk of the next.
    for (const size_t bad : { (size_t) 100, (size_t) 130 })
    {
        auto broken = x;
        broken[bad] = std::nanf ("");
        const auto recovered = renderWithInput (p, broken);
        // Once the reset has played out (the blocker's state decays slowest), the two agree.
        for (size_t i = 16000; i < x.size(); ++i)
            ASSERT_NEAR (recovered[i], clean[i], 1e-3) << "NaN at " << bad << ", sample " << i;
    }
}

TEST (Instance, ConnectionAmountsRampLikeParameters)
{
    auto p = rt::gateInstrument();
    // Naming the connection makes its amount a binding target, written "gate.amount".
    p.graph["voice"]["connections"][1]["id"] = "gate";
    // Maps -60..6 linearly to 0..1, so a level of 0 gives 60 / 66, about 0.909, the starting
    // amount checked below.
    p.graph["bindings"][0] = { { "param", "level" }, { "to", { { { "target", "gate.amount" }, { "map", { { "curve", "linear" }, { "from", { -60, 6 } }, { "to", { 0, 1 } } } } } } } };
    zb::Engine* engine = zb_engine_create (48000, 512);
    ASSERT_EQ (p.loadInto (engine), 0) << zb_engine_last_error (engine);
    rt::renderLeft (engine, 32);

    // A reference into the instance, so each check reads the value left by the latest render.
    const auto& amount = engine->currentInstance()->valueSlot (engine->currentInstance()->compiledGraph().cvLinks[0].amountSlot);
    EXPECT_NEAR (amount.start, 60.0 / 66.0, 1e-12);
    // The value is normalized: 0.0 stands for the bottom of the range, -60, which maps to an
    // amount of 0.
    zb_engine_set_param (engine, 0, 0.0, 0);
    rt::renderLeft (engine, 32);
    EXPECT_EQ (amount.target, 0.0);
    // One chunk of the ramp has played and 14 remain: 15 chunks of 32 samples are 480 samples, or
    // 10 ms.
    EXPECT_EQ (amount.remaining, 14);
    rt::renderLeft (engine, 32 * 14);
    EXPECT_EQ (amount.end, 0.0);
    zb_engine_destroy (engine);
}

TEST (Instance, ASampleLoadedWhileAnInstallWaitsLandsOnTheNewInstance)
{
    auto p = rt::effect();
    zb::Engine* engine = zb_engine_create (48000, 512);
    ASSERT_EQ (p.loadInto (engine), 0);
    // The first instance is now playing, so the second load has to wait behind it.
    rt::renderLeft (engine, 32);
    ASSERT_EQ (p.loadInto (engine), 0); // same plug-in again, waiting in the ring
    const auto user = rt::wav16 (std::vector<float> (100, 0.25f), 1, 48000);
    ASSERT_EQ (zb_engine_load_sample (engine, "kick", user.data(), user.size(), "k"), 0);
    // This render takes in both the waiting instance and the sample loaded after it.
    rt::renderLeft (engine, 32);
    ASSERT_NE (engine->currentInstance()->activeBuffer (0), nullptr);
    // The length of 100 identifies the user's file; a sample given to the outgoing instance would
    // have been lost in the change.
    EXPECT_EQ (engine->currentInstance()->activeBuffer (0)->length(), 100u);
    zb_engine_destroy (engine);
}
} // namespace
