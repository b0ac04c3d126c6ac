// Two threads on one engine, as in a host: the control thread loads packages, samples and
// states and prepares while the audio thread renders and queues events. Run under
// ThreadSanitizer in CI; here it also checks the output stays finite and bounded.

#include "RuntimeFixtures.h"

#include "package/ParsedPlugin.h"
#include "runtime/Engine.h"
#include "runtime/PluginInstance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
TEST (TwoThreads, LoadingWhileRenderingStaysSafe)
{
    zb::Engine* engine = zb_engine_create (48000, 256);
    // The two synths share an id but differ in version, voice count and sample slots, and the
    // effect has another id and kind. Cycling through them covers an update of the same plugin as
    // well as a change to a different one.
    auto a = rt::synth (8);
    auto b = rt::synth (4);
    b.manifest["version"] = "2.1.0";
    b.manifest["samples"] = rt::Json::array ({ { { "id", "kick" }, { "name", "Kick" }, { "default", nullptr } } });
    auto fx = rt::effect();
    ASSERT_EQ (a.loadInto (engine), 0);

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    // Plain variables are enough here: only the audio thread writes them, and the main thread
    // reads them after the join.
    bool finite = true;
    float peak = 0.0f;

    std::thread audio ([&]
                       {
        std::vector<float> l (256), r (256);
        float* out[2] = { l.data(), r.data() };
        for (int n = 0; ! done.load() || n < 50; ++n)
        {
            rt::midi (engine, 0x90, 40 + n % 40, 100, n % 200);
            // Releases the note begun 20 blocks earlier: note 40 starts at n = 0 and ends at n =
            // 20. About 20 notes are therefore held at once, more than either synth has voices
            // for.
            rt::midi (engine, 0x80, 40 + (n + 20) % 40, 0, 100);
            // Index 2 exists in the effect but not in the synths, and preset 2 exists in none of
            // the three, so out-of-range requests are part of the load.
            zb_engine_set_param (engine, n % 3, (n % 10) / 10.0, n % 256);
            if (n % 17 == 0)
                zb_engine_select_preset (engine, n % 3, 5);
            zb_engine_transport (engine, 100 + n % 50, n * 0.25, n % 2, 0);
            zb_engine_render (engine, nullptr, out, 256);
            (void) zb_engine_param_value (engine, 0);
            for (float s : l)
            {
                finite = finite && std::isfinite (s);
                peak = std::max (peak, std::abs (s));
            }
            blocks.fetch_add (1);
        } });

    const auto user = rt::wav16 (std::vector<float> (4800, 0.25f), 1, 48000);
    std::string state;
    for (int i = 0; i < 40; ++i)
    {
        const int result = (i % 3 == 0 ? a : i % 3 == 1 ? b
                                                        : fx)
                               .loadInto (engine);
        EXPECT_TRUE (result == 0 || result == -2) << zb_engine_last_error (engine);
        // The result is ignored because the first synth has no "kick" slot.
        zb_engine_load_sample (engine, "kick", user.data(), user.size(), "k");
        const int n = zb_engine_get_state (engine, nullptr, 0);
        state.assign ((size_t) n + 1, '\0');
        // The audio thread may change a value between the two calls. Should the text outgrow the
        // buffer, nothing is copied and the next call receives an empty string, so neither result
        // is checked.
        zb_engine_get_state (engine, state.data(), n + 1);
        zb_engine_set_state (engine, state.c_str());
        // Runs at i = 5, 15, 25 and 35, going to 44100, 48000, 44100 and 48000 while blocks are
        // being rendered.
        if (i % 10 == 5)
            zb_engine_prepare (engine, i % 20 == 5 ? 44100 : 48000, 256);
        (void) zb_engine_param_count (engine);
        (void) zb_engine_plugin_id (engine);
        std::this_thread::yield();
    }
    done = true;
    // The join must come before the plain results are read and before the engine is destroyed, as
    // the audio thread uses it until its last block.
    audio.join();

    EXPECT_GT (blocks.load(), 50);
    EXPECT_TRUE (finite);
    EXPECT_LE (peak, 0.98855f);
    zb_engine_destroy (engine);
}

TEST (TwoThreads, ChangesQueuedAroundLoadsLandConvertedForThePlayingPackage)
{
    // Two packages whose "amp" spans 0..1 and 0..0.5, each starting at its maximum; the audio
    // thread keeps setting it to normalised 1 while the control thread swaps them. Whatever
    // the interleaving, the playing instance heads for its own package's maximum, and the
    // mirror holds one of the two maxima.
    zb::Engine* engine = zb_engine_create (48000, 64);
    auto wide = rt::effect ("zbp_wideamp001");
    auto narrow = rt::effect ("zbp_narrow0001");
    narrow.manifest["parameters"][0]["max"] = 0.5;
    // The default moves with the maximum, since the effect's default of 1 would lie outside the
    // new range.
    narrow.manifest["parameters"][0]["default"] = 0.5;
    ASSERT_EQ (wide.loadInto (engine), 0);

    std::atomic<bool> done { false };
    // The audio thread counts mismatches instead of asserting, and the main thread checks the
    // totals once it has joined.
    std::atomic<int> blocks { 0 }, wrongTargets { 0 }, wrongMirror { 0 };

    std::thread audio ([&]
                       {
        std::vector<float> l (64), r (64);
        float* out[2] = { l.data(), r.data() };
        // Runs at least 200 blocks even if the control thread finishes sooner, which the count at
        // the end relies on.
        for (int n = 0; ! done.load() || n < 200; ++n)
        {
            // With chunk starts at 0 and 32, the event at 0 applies at once, those at 5 and 31
            // wait for 32, and the one at 40 stays queued into the next block, where another
            // package may be playing.
            for (int offset : { 0, 5, 31, 40 })
            {
                zb_engine_set_param (engine, 0, 1.0, offset);
                const double mirrored = zb_engine_param_value (engine, 0);
                if (mirrored != 1.0 && mirrored != 0.5)
                    wrongMirror.fetch_add (1);
            }
            zb_engine_render (engine, nullptr, out, 64);

            const auto* current = engine->currentInstance();
            const double expected = current->plugin().manifest.id == "zbp_narrow0001" ? 0.5 : 1.0;
            // Finds the slot through the first parameter's first binding instead of assuming a
            // number. It compares the target, not the current value, because a ramp may still be
            // under way.
            if (current->valueSlot (current->compiledGraph().bindings[0][0].slot).target != expected)
                wrongTargets.fetch_add (1);
            blocks.fetch_add (1);
        } });

    for (int i = 0; i < 200; ++i)
    {
        // The engine starts with the wide package, so beginning with the narrow one makes each
        // successful load a real change of range.
        const int result = (i % 2 == 0 ? narrow : wide).loadInto (engine);
        EXPECT_TRUE (result == 0 || result == -2) << zb_engine_last_error (engine);
        if (i % 50 == 25)
            zb_engine_prepare (engine, i % 100 == 25 ? 44100 : 48000, 64);
    }
    done = true;
    audio.join();

    EXPECT_GE (blocks.load(), 200);
    EXPECT_EQ (wrongTargets.load(), 0);
    EXPECT_EQ (wrongMirror.load(), 0);
    zb_engine_destroy (engine);
}
} // namespace
