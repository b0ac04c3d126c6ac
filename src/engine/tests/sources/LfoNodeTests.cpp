/*
 * The low-frequency oscillator is rendered alone and compared with waveforms computed here from
 * phase. Rates are chosen so that phases or cycle lengths come out as simple numbers, and the
 * harness transport supplies tempo and beat position for the synced cases. Other tests check when
 * a note, a host jump or a reset restarts the cycle, and that the random steps can be reproduced
 * from seed and note.
 */
#include "NodeHarness.h"
#include "math/Math.h"

#include <cmath>

namespace zb::test
{
namespace
{
    // These values are passed straight to the node's "wave" parameter, so their order matters.
    enum Wave
    {
        sine,
        triangle,
        saw,
        square,
        sh
    };

    double frac (double x) { return x - std::floor (x); }

    // Expects a phase from 0 up to but not including 1. The triangle starts at -1 and peaks at
    // 0.5. The default branch is the square; sh is random, has no formula here and is not passed
    // in.
    double shape (int wave, double t)
    {
        switch (wave)
        {
            case sine:
                return std::sin (2.0 * M_PI * t);
            case triangle:
                return 1.0 - 4.0 * std::fabs (t - 0.5);
            case saw:
                return 2.0 * t - 1.0;
            default:
                return t < 0.5 ? 1.0 : -1.0;
        }
    }

    // Finds an option's position by its text, so the tests do not depend on the order of the list.
    // An unknown option gives the list's size.
    int syncIndex (const NodeHarness& h, const std::string& option)
    {
        const auto& options = h.def->params[(size_t) h.def->paramIndex ("sync")].options;
        return (int) (std::find (options.begin(), options.end(), option) - options.begin());
    }

    NodeHarness lfo (bool inVoice, int wave)
    {
        NodeHarness h ("lfo@1", inVoice);
        h.set ("wave", wave);
        return h;
    }
} // namespace

TEST (LfoNode, shapesDepthAndPolarityAtExactPhases)
{
    struct Case
    {
        int wave;
        double depth;
        bool unipolar;
        double phaseDegrees;
    };
    const Case cases[] = {
        { sine, 100, false, 0 },
        { triangle, 100, false, 0 },
        { saw, 100, false, 0 },
        { square, 100, false, 0 },
        { sine, 100, true, 0 },
        { saw, 100, true, 0 },
        { square, 50, false, 0 },
        { triangle, 25, true, 0 },
        { sine, 100, false, 90 },
        { saw, 100, false, 180 },
    };
    for (const auto& c : cases)
    {
        auto h = lfo (false, c.wave);
        // 50 Hz at 3200 Hz: the phase steps by exactly 1/64.
        h.set ("rate", 50).set ("depth", c.depth).set ("polarity", c.unipolar ? 1 : 0).set ("phase", c.phaseDegrees);
        h.start (3200);
        const auto r = h.render (256);
        float low = 2, high = -2;
        for (size_t n = 0; n < r.left.size(); ++n)
        {
            const double v = shape (c.wave, frac (c.phaseDegrees / 360.0 + (double) n / 64.0));
            const double d = c.depth / 100.0;
            // Unipolar output maps -1..1 to 0..depth: at depth 25 a triangle runs from 0 to 0.25.
            ASSERT_NEAR (r.left[n], c.unipolar ? d * (v + 1.0) / 2.0 : d * v, 1.0e-6) << c.wave << " at " << n;
            low = std::min (low, r.left[n]);
            high = std::max (high, r.left[n]);
        }
        // Only these two shapes hit both extremes exactly on the 1/64 grid. The saw, for example,
        // gets no higher than 2 x 63/64 - 1 = 0.96875. Reduced depths are left out because their
        // extremes are not 1.
        if ((c.wave == triangle || c.wave == square) && c.depth == 100)
        {
            EXPECT_EQ (high, 1.0f) << c.wave;
            EXPECT_EQ (low, c.unipolar ? 0.0f : -1.0f) << c.wave;
        }
    }
}

TEST (LfoNode, freeRunningRateAndSyncedDivisionsSetTheCycleLength)
{
    struct Case
    {
        const char* sync;
        double rate, bpm;
        double cycleSamples;
    };
    // A synced length is beats x 60 / bpm x 48000. At 120 bpm a beat is 24000 samples, so "1/8d"
    // (0.75 beat) is 18000 and "1/16t" (a sixth of a beat) is 4000. The rate plays no part unless
    // sync is off.
    const Case cases[] = {
        { "off", 2.0, 120, 24000 },
        { "off", 0.5, 120, 96000 },
        { "1/4", 1.0, 120, 24000 },
        { "1/4", 1.0, 90, 32000 },
        { "1/1", 1.0, 120, 96000 },
        { "1/8d", 1.0, 120, 18000 },
        { "1/16t", 1.0, 120, 4000 },
        { "4/1", 1.0, 240, 192000 },
    };
    for (const auto& c : cases)
    {
        auto h = lfo (false, saw);
        h.set ("rate", c.rate).set ("sync", syncIndex (h, c.sync));
        h.transport.bpm = c.bpm;
        h.start (48000);
        // Three and a half cycles from phase 0 contain three wraps, which gives two full distances
        // to measure.
        const auto r = h.render ((int) (c.cycleSamples * 3.5));
        // The saw drops from +1 to -1 once per cycle.
        std::vector<size_t> wraps;
        // The saw falls by almost 2 at a wrap and rises otherwise, so a drop of more than 1 marks
        // the cycle start. Wraps land on whole samples, hence the tolerance of one.
        for (size_t n = 1; n < r.left.size(); ++n)
            if (r.left[n] < r.left[n - 1] - 1.0f)
                wraps.push_back (n);
        ASSERT_GE (wraps.size(), 3u) << c.sync << " " << c.rate;
        for (size_t i = 1; i < wraps.size(); ++i)
            EXPECT_NEAR ((double) (wraps[i] - wraps[i - 1]), c.cycleSamples, 1.0) << c.sync << " " << c.rate;
    }
}

TEST (LfoNode, aSyncedLfoFollowsAHostJumpAtTheNextChunk)
{
    // An LFO outside a voice and a voice LFO with retrigger off both take their phase from the
    // host.
    for (bool inVoiceWithoutRetrigger : { false, true })
    {
        auto h = lfo (inVoiceWithoutRetrigger, saw);
        h.set ("sync", syncIndex (h, "1/4")).set ("phase", 90).set ("retrigger", inVoiceWithoutRetrigger ? 0 : 1);
        h.start (48000);
        h.render (320);
        h.transport.ppq = 17.5; // half a beat past a beat
        const auto r = h.render (32);
        // At 17.5 beats a one-beat cycle is half done; the 90-degree offset adds 0.25, so the
        // phase is 0.75 and the saw reads 0.5. By sample 31 it has moved on by 31/24000.
        EXPECT_NEAR (r.left[0], shape (saw, frac (0.25 + 0.5)), 1.0e-6);
        EXPECT_NEAR (r.left[31], shape (saw, frac (0.75 + 31.0 / 24000.0)), 1.0e-6);
    }
}

TEST (LfoNode, aRetriggeredVoiceLfoRestartsAtItsPhaseAndIgnoresTheHost)
{
    auto h = lfo (true, sine);
    h.set ("sync", syncIndex (h, "1/4")).set ("phase", 90).set ("retrigger", 1);
    h.start (48000);
    h.transport.ppq = 3.3;
    h.noteOn();
    const auto first = h.render (96);
    EXPECT_NEAR (first.left[0], 1.0, 1.0e-6);
    // The host position differs between the two notes, yet the renders must match sample for
    // sample, starting at the sine's peak at 90 degrees.
    h.transport.ppq = 10.1;
    h.noteOn();
    const auto second = h.render (96);
    EXPECT_EQ (first.left, second.left);
}

TEST (LfoNode, sampleAndHoldDrawsPerCycleFromTheNoteSequence)
{
    auto holds = [] (int noteSequence, bool retrigger)
    {
        auto h = lfo (true, sh);
        h.set ("rate", 50).set ("retrigger", retrigger ? 1 : 0).set ("seed", 11);
        h.start (3200);
        h.voice.noteSequence = noteSequence;
        h.noteOn();
        return h.render (64 * 4).left;
    };
    const auto a = holds (3, true);
    // One value per 64-sample cycle, drawn from the generator seeded for the note.
    std::uint32_t s = math::seedHash (3u * 7919u + 11u);
    // The seed is mixed from 3 x 7919 + 11 = 23768, then stepped three times before the first
    // value is taken.
    for (int i = 0; i < 3; ++i)
        math::xorshift (s);
    for (int cycle = 0; cycle < 4; ++cycle)
    {
        // The first cycle uses the state as it stands; each later cycle steps the generator once.
        // An extra or missing step would shift all the values that follow.
        const float expected = math::randomBipolar (cycle == 0 ? s : math::xorshift (s));
        for (int n = 0; n < 64; ++n)
            ASSERT_EQ (a[(size_t) (cycle * 64 + n)], expected) << cycle << " " << n;
    }
    EXPECT_EQ (a, holds (3, true));
    EXPECT_NE (a, holds (4, true));
    EXPECT_EQ (holds (3, false), holds (4, false)); // without retrigger the note changes nothing
}

TEST (LfoNode, resetReturnsToTheCompiledPhaseAndSeed)
{
    auto h = lfo (false, sh);
    h.set ("rate", 7.3).set ("phase", 45);
    h.start (48000);
    // At 7.3 Hz a cycle is about 6575 samples, so several random values have been drawn by the
    // time of the reset. It must therefore restore the generator as well as the phase.
    const auto first = h.render (20000);
    h.node->reset();
    EXPECT_EQ (h.render (20000).left, first.left);
}

} // namespace zb::test
