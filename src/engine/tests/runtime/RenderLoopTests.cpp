/*
 * Checks when events take effect while an engine renders: notes, parameter changes, transport,
 * pitch bend and controllers, plus missing input and an engine with nothing loaded. Most tests
 * load a small package, render once to install its instance, queue events, render again and then
 * read the output or the instance's slots and voices. Notes are exact to the sample, while
 * parameter changes wait for the start of a 32-sample chunk. Render lengths are therefore chosen
 * to stop on either side of a chunk edge, and changing one shifts what the following checks see.
 */
#include "RuntimeFixtures.h"

#include "runtime/Engine.h"
#include "runtime/PluginInstance.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Owns one engine with a package loaded, freed when the scope ends, so loops over cases begin each
// round with a new engine. The load is checked with EXPECT because GoogleTest's ASSERT macros
// can't be used in a constructor.
struct Loaded
{
    explicit Loaded (const rt::Package& p, double rate = 48000)
        : engine (zb_engine_create (rate, 512))
    {
        EXPECT_EQ (p.loadInto (engine), 0) << zb_engine_last_error (engine);
    }
    ~Loaded() { zb_engine_destroy (engine); }

    const zb::PluginInstance& instance() const { return *engine->currentInstance(); }

    zb::Engine* engine;
};

TEST (RenderLoop, ANoteSoundsFromItsExactSample)
{
    struct Case
    {
        int offset;
        int block;
    };
    // The offsets sit on both sides of the chunk edge at 32, and 17 and 100 are not multiples of a
    // chunk. With offset 45 and blocks of 17 the note waits through two whole blocks and sounds at
    // sample 11 of the third.
    for (const auto c : { Case { 0, 64 }, Case { 5, 64 }, Case { 31, 64 }, Case { 32, 64 }, Case { 45, 17 }, Case { 63, 100 } })
    {
        Loaded s (rt::gateInstrument());
        // The first block only installs the instance.
        rt::renderLeft (s.engine, 64);

        rt::midi (s.engine, 0x90, 60, 100, c.offset);
        const auto out = rt::renderLeft (s.engine, 128, c.block);
        // Offsets count from the start of the next block rendered.
        for (int i = 0; i < c.offset; ++i)
            ASSERT_EQ (out[(size_t) i], 0.0f) << "offset " << c.offset << " sample " << i;
        EXPECT_NE (out[(size_t) c.offset], 0.0f) << "offset " << c.offset;
    }
}

TEST (RenderLoop, ParameterChangesWaitForTheNextChunkThenRampOverTenMilliseconds)
{
    struct Case
    {
        double rate;
        int chunks;
    };
    // 10 ms divided into 32-sample chunks: 480 / 32 is 15 at 48 kHz, 441 / 32 is 13.8 and gives
    // 14, and 80 / 32 is 2.5 and gives 3.
    for (const auto c : { Case { 48000, 15 }, Case { 44100, 14 }, Case { 96000, 30 }, Case { 8000, 3 } })
    {
        Loaded s (rt::effect(), c.rate);
        rt::renderLeft (s.engine, 64);
        ASSERT_EQ (s.instance().smoothingChunkCount(), c.chunks);

        const auto& amp = s.instance().valueSlot (1); // g.amp
        ASSERT_EQ (amp.end, 1.0);

        zb_engine_set_param (s.engine, 0, 0.0, 5);
        EXPECT_EQ (zb_engine_param_value (s.engine, 0), 0.0) << "the mirror follows at once";

        rt::renderLeft (s.engine, 32); // samples 64..95: the event at 69 is not due yet
        EXPECT_EQ (amp.end, 1.0);
        EXPECT_EQ (amp.remaining, 0);

        rt::renderLeft (s.engine, 32); // chunk start at 96 applies it
        EXPECT_EQ (amp.start, 1.0);
        EXPECT_EQ (amp.remaining, c.chunks - 1);
        // Each chunk covers an equal share of the way, so at 48 kHz the first one runs from 1.0 to
        // 14/15, about 0.933.
        EXPECT_DOUBLE_EQ (amp.end, 1.0 - 1.0 / c.chunks);

        rt::renderLeft (s.engine, 32 * (c.chunks - 1));
        EXPECT_EQ (amp.end, 0.0) << "reaches the target after exactly N chunks";
        EXPECT_GT (amp.start, 0.0);
        // The last ramp chunk still started above zero; only the one after it holds the target
        // from start to end.
        rt::renderLeft (s.engine, 32);
        EXPECT_EQ (amp.start, 0.0);
    }
}

TEST (RenderLoop, SteppedTargetsJumpInTheChunkTheChangeArrives)
{
    Loaded s (rt::effect());
    rt::renderLeft (s.engine, 64);
    const auto& mode = s.instance().valueSlot (2); // sat.mode, an enum
    // Offset 0 falls on a chunk start, so the change belongs to the very next chunk. Equal start
    // and end there mean the enum was switched without passing through values in between.
    zb_engine_set_param (s.engine, 3, 1.0, 0);
    rt::renderLeft (s.engine, 32);
    EXPECT_EQ (mode.start, 1.0);
    EXPECT_EQ (mode.end, 1.0);
}

TEST (RenderLoop, EventsAtTheSameTimeApplyInQueueOrder)
{
    Loaded s (rt::effect());
    rt::renderLeft (s.engine, 64);
    zb_engine_set_param (s.engine, 0, 0.2, 3);
    zb_engine_set_param (s.engine, 0, 0.7, 3);
    // Both events are due at 67 and apply at 96, so two chunks must be rendered to reach them.
    rt::renderLeft (s.engine, 64);
    EXPECT_EQ (s.instance().valueSlot (1).target, 0.7);
    EXPECT_EQ (zb_engine_param_value (s.engine, 0), 0.7);
}

TEST (RenderLoop, InvalidParameterIndicesAreDropped)
{
    Loaded s (rt::effect());
    rt::renderLeft (s.engine, 32);
    // The effect has parameters 0 to 3, so 4 is the first index past the end. Reading such an
    // index gives 0.0.
    zb_engine_set_param (s.engine, 4, 0.5, 0);
    zb_engine_set_param (s.engine, -1, 0.5, 0);
    rt::renderLeft (s.engine, 32);
    EXPECT_EQ (zb_engine_param_value (s.engine, 4), 0.0);
}

TEST (RenderLoop, TransportClampsTheTempoAndRunsOnWhileStopped)
{
    Loaded s (rt::effect());
    rt::renderLeft (s.engine, 32);

    struct Case
    {
        double bpm;
        double expected;
    };
    // Tempo is held to 1..999. The position still reads 4.0 after a chunk because it is the
    // position at the start of the last chunk rendered.
    for (const auto c : { Case { 0, 1 }, Case { 2000, 999 }, Case { 90, 90 } })
    {
        zb_engine_transport (s.engine, c.bpm, 4.0, 1, 0);
        rt::renderLeft (s.engine, 32);
        EXPECT_EQ (s.engine->transport().bpm, c.expected);
        EXPECT_TRUE (s.engine->transport().playing);
        EXPECT_EQ (s.engine->transport().ppq, 4.0);
    }

    // The 8.0 passed along with a stopped transport is not taken over: the position stays at 4.0
    // and then advances by 120 * 32 / 60 / 48000, about 0.00133 beats per chunk.
    zb_engine_transport (s.engine, 120, 8.0, 0, 0);
    rt::renderLeft (s.engine, 32);
    // Stopped, the position runs on from where playing left it.
    const double first = s.engine->transport().ppq;
    EXPECT_EQ (first, 4.0);
    rt::renderLeft (s.engine, 32);
    EXPECT_NEAR (s.engine->transport().ppq - first, 120.0 * 32 / 60 / 48000, 1e-12);
    EXPECT_FALSE (s.engine->transport().playing);
}

TEST (RenderLoop, PitchBendReachesEveryVoice)
{
    struct Case
    {
        int lsb, msb;
        double bend;
    };
    // The two 7-bit halves form a 14-bit number centred on 8192: 0x7F and 0x7F give 16383, which
    // is 8191 above the centre, and 0 with 0x40 gives exactly the centre.
    for (const auto c : { Case { 0x7F, 0x7F, 8191.0 / 8192 }, Case { 0, 0, -1.0 }, Case { 0, 0x40, 0.0 } })
    {
        Loaded s (rt::gateInstrument());
        rt::renderLeft (s.engine, 32);
        rt::midi (s.engine, 0x90, 60, 100);
        rt::midi (s.engine, 0x90, 67, 100);
        rt::midi (s.engine, 0xE0, c.lsb, c.msb);
        rt::renderLeft (s.engine, 32);

        int sounding = 0;
        for (size_t v = 0; v < s.instance().voicePool().size(); ++v)
        {
            const auto& voice = s.instance().voicePool()[v];
            if (voice.state != zb::Voice::held)
                continue;
            ++sounding;
            // Full bend is two semitones, so note 60 bent fully down reads 58. Index 31 is the
            // last sample of the chunk.
            EXPECT_FLOAT_EQ (voice.sources.pitch[31], (float) (voice.note + 2.0 * c.bend));
        }
        // Without this count the loop would pass even if no voice were held.
        EXPECT_EQ (sounding, 2);
    }
}

TEST (RenderLoop, ANullInputReadsAsSilence)
{
    Loaded s (rt::effect());
    std::vector<float> in (64, 0.0f);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = (float) std::sin ((double) i * 0.3) * 0.5f;
    const float* inputs[2] = { in.data(), in.data() };
    std::vector<float> l (64), r (64);
    float* out[2] = { l.data(), r.data() };

    zb_engine_render (s.engine, inputs, out, 64);
    EXPECT_NE (l[10], 0.0f);

    // Covers one missing channel first, then a missing channel array.
    const float* halfNull[2] = { nullptr, in.data() };
    zb_engine_render (s.engine, halfNull, out, 64);
    zb_engine_render (s.engine, nullptr, out, 64);
    // Once the blocker's tail has gone, silence in gives silence out.
    zb_engine_render (s.engine, nullptr, out, 64);
    for (int i = 0; i < 4; ++i)
        zb_engine_render (s.engine, nullptr, out, 64);
    EXPECT_LT (std::abs (l[63]), 1e-3f);
}

TEST (RenderLoop, ControllerOneTwentyStopsEverythingAtOnce)
{
    Loaded s (rt::gateInstrument());
    rt::renderLeft (s.engine, 32);
    rt::midi (s.engine, 0x90, 60, 100);
    rt::midi (s.engine, 0x90, 64, 100);
    rt::renderLeft (s.engine, 32);
    // Controller 120 is All Sound Off in MIDI. Both voices must be idle within one chunk, and the
    // list of held notes must be empty too.
    rt::midi (s.engine, 0xB0, 120, 0);
    rt::renderLeft (s.engine, 32);
    for (size_t v = 0; v < s.instance().voicePool().size(); ++v)
        EXPECT_EQ (s.instance().voicePool()[v].state, zb::Voice::idle);
    EXPECT_TRUE (s.instance().voicePool().heldNoteList().empty());
}
} // namespace

namespace
{
TEST (RenderLoop, NothingLoadedRendersSilenceAndKeepsTheClock)
{
    zb::Engine* engine = zb_engine_create (48000, 512);
    // The buffers start at 1.0, so a sample the engine failed to write would show.
    std::vector<float> l (100, 1.0f), r (100, 1.0f);
    float* out[2] = { l.data(), r.data() };
    zb_engine_transport (engine, 120, 0, 1, 0);
    zb_engine_render (engine, nullptr, out, 100);
    for (size_t i = 0; i < l.size(); ++i)
        ASSERT_TRUE (l[i] == 0.0f && r[i] == 0.0f) << i;
    EXPECT_EQ (engine->samplePosition(), 100);
    // 100 samples end inside the chunk that began at 96, and 120 bpm is 2 beats per second, so the
    // position is 96 * 2 / 48000 = 0.004 beats.
    EXPECT_NEAR (engine->transport().ppq, 96.0 * 2 / 48000, 1e-12);
    zb_engine_destroy (engine);
}
} // namespace
