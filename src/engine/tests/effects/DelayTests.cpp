/*
 * Runs the delay@1 node in a NodeRig and reads its timing, feedback and routing from the output.
 * An impulse shows where repeats land and how large they are, a ramp shows the delay at a given
 * sample, and a sine serves where two signals must match exactly. The node keeps its lines and its
 * glide between render calls, so tests that change a parameter midway depend on the order of
 * render, set and reset. Expected positions are in samples, mostly at the rig's default rate of 48
 * kHz.
 */
#include "NodeRig.h"

#include <gtest/gtest.h>

using namespace fx;

namespace
{
// The numbers are values of the node's sync parameter, not note lengths. off leaves the delay to
// the time parameter; the others derive it from the tempo.
enum Sync
{
    off = 0,
    whole = 1,
    quarter = 3,
    eighthDotted = 9,
    sixteenth = 5
};

// The defaults leave only the wet signal with a single repeat, so a test names just what it
// changes.
Settings delay (double timeMs, double sync = off, double feedback = 0, double mode = 0, double tone = 20000, double mix = 100, double maxTime = 2000)
{
    return { { "time", timeMs }, { "sync", sync }, { "feedback", feedback }, { "mode", mode }, { "tone", tone }, { "mix", mix }, { "maxTime", maxTime } };
}

// Returns the length when all samples are zero, so a missing repeat fails the comparison instead
// of passing for sample 0.
size_t firstNonZero (const std::vector<float>& x)
{
    for (size_t n = 0; n < x.size(); ++n)
        if (x[n] != 0.0f)
            return n;
    return x.size();
}

// Adds samples in [from, to), stopping at the end of x. A filter with unity gain at DC spreads a
// repeat but keeps its sum, so the sum measures the repeat's level where a peak would not.
double sum (const std::vector<float>& x, size_t from, size_t to)
{
    double s = 0;
    for (size_t n = from; n < to && n < x.size(); ++n)
        s += x[n];
    return s;
}
} // namespace

struct TimeCase
{
    const char* name;
    double timeMs, sync, bpm, maxTime, sampleRate;
    // Index at which the repeat of an impulse at sample 0 must appear.
    size_t samples;
};

class DelayTime : public ::testing::TestWithParam<TimeCase>
{
};

TEST_P (DelayTime, RepeatArrivesAfterTheExpectedTime)
{
    const auto& c = GetParam();
    NodeRig rig ("delay@1", delay (c.timeMs, c.sync, 0, 0, 20000, 100, c.maxTime), c.sampleRate);
    // Set before the first render, because the rig hands the transport to the node at the start of
    // each chunk.
    rig.transport.bpm = c.bpm;
    const auto out = rig.render (impulse (c.samples + 64));
    // From reset the delay starts at its target, so the repeat is a clean single sample.
    EXPECT_EQ (firstNonZero (out.left), c.samples) << c.name;
    EXPECT_FLOAT_EQ (out.left[c.samples], 1.0f) << c.name;
    EXPECT_FLOAT_EQ (out.right[c.samples], 1.0f) << c.name;
}

// Synced times follow from the beat: a dotted eighth at 100 BPM is 0.6 s * 0.75 = 0.45 s, or 21600
// samples, and a sixteenth at 125 BPM is 0.48 s / 4 = 0.12 s, or 5760. At 0 BPM a note has no
// finite length, so maxTime decides: 2000 ms is 96000 samples.
INSTANTIATE_TEST_SUITE_P (Cases,
                          DelayTime,
                          ::testing::Values (TimeCase { "1 ms", 1, off, 120, 2000, 48000, 48 },
                                             TimeCase { "375 ms", 375, off, 120, 2000, 48000, 18000 },
                                             TimeCase { "250 ms at 44.1 kHz", 250, off, 120, 2000, 44100, 11025 },
                                             TimeCase { "a quarter at 120 BPM", 375, quarter, 120, 2000, 48000, 24000 },
                                             TimeCase { "a dotted eighth at 100 BPM", 375, eighthDotted, 100, 2000, 48000, 21600 },
                                             TimeCase { "a sixteenth at 125 BPM", 375, sixteenth, 125, 2000, 48000, 5760 },
                                             TimeCase { "a whole note at 0 BPM is held at maxTime", 375, whole, 0, 2000, 48000, 96000 },
                                             TimeCase { "time beyond maxTime is held at maxTime", 1500, off, 120, 500, 48000, 24000 },
                                             TimeCase { "maxTime at 96 kHz", 1800, off, 120, 4000, 96000, 172800 }),
                          [] (const auto& info)
                          { return caseName (info.param.name); });

TEST (Delay, SyncedTimeIgnoresTheTimeParameter)
{
    // Both rigs start with the same transport, so the time parameter is the only difference and
    // the outputs must match exactly.
    NodeRig a ("delay@1", delay (10, quarter));
    NodeRig b ("delay@1", delay (1900, quarter));
    const auto in = sine (220, 48000, 30000);
    EXPECT_EQ (a.render (in).left, b.render (in).left);
}

TEST (Delay, TimeChangesGlideWithAFiftyMillisecondCoefficient)
{
    // Interpolation is exact on a straight line, so a ramp shows the delay of every sample.
    const double rate = 48000;
    NodeRig rig ("delay@1", delay (100), rate);
    Stereo ramp (24000);
    for (size_t n = 0; n < ramp.size(); ++n)
        ramp.left[n] = ramp.right[n] = (float) n;

    // The head lasts 200 ms, twice the first delay, so the line holds nothing but ramp when the
    // time changes. The rig pads a render to whole chunks with silence, so the cut has to fall on
    // a chunk boundary for the ramp to go on unbroken.
    Stereo head (9600), tail (ramp.size() - 9600);
    std::copy (ramp.left.begin(), ramp.left.begin() + 9600, head.left.begin());
    std::copy (ramp.left.begin() + 9600, ramp.left.end(), tail.left.begin());
    rig.render (head);
    // Takes effect at the next chunk, which is the first sample of the tail.
    rig.set ("time", 200);
    const auto out = rig.render (tail).left;

    // From 4800 samples to 9600 the delay changes exponentially from 4800 toward 9600 samples.
    const double glide = 1.0 - std::exp (-1.0 / (0.05 * rate));
    for (size_t k : { (size_t) 1, (size_t) 100, (size_t) 2400, (size_t) 7200 })
    {
        // The exponent is k + 1 because the glide takes its first step on sample 0 of the tail.
        // For k = 2400 the remaining factor is about 0.3677, giving 9600 - 1765 = 7835 samples.
        const double expected = 9600.0 - 4800.0 * std::pow (1.0 - glide, (double) k + 1.0);
        // The input at tail sample k is 9600 + k, so the difference to the output is the delay in
        // samples.
        const double measured = (double) (9600 + k) - (double) out[k];
        EXPECT_NEAR (measured, expected, 0.02) << k << " samples after the change";
    }
    // Fifty milliseconds after the change the glide has covered 1 - 1/e of the way.
    EXPECT_NEAR ((9600.0 + 2400.0 - (double) out[2400] - 4800.0) / 4800.0, 1.0 - std::exp (-1.0), 0.001);
}

TEST (Delay, FeedbackRepeatsDecayByTheFeedbackAndToneDarkensOnlyTheRepeats)
{
    NodeRig rig ("delay@1", delay (10, off, 50, 0, 1000));
    const auto out = rig.render (impulse (4 * 480 + 400)).left;
    // The first repeat is the raw tap: one clean sample. The later ones pass the tone filter,
    // which keeps their sum (its gain at DC is 1) but spreads them out.
    EXPECT_FLOAT_EQ (out[480], 1.0f);
    EXPECT_EQ (out[481], 0.0f);
    // Each window begins at a multiple of 480 samples (10 ms) and is one delay long, so it catches
    // one repeat with its filter tail.
    EXPECT_NEAR (sum (out, 960, 1440), 0.5, 1e-3);
    EXPECT_NEAR (sum (out, 1440, 1920), 0.25, 1e-3);
    // Without the tone filter this sample would be 0.5. Staying under half of that shows the
    // repeat has been spread.
    EXPECT_LT (out[960], 0.5f * 0.5f);
}

TEST (Delay, PingPongWithMonoInputAlternatesRightAndLeft)
{
    NodeRig rig ("delay@1", delay (10, off, 60, 1, 20000));
    // The impulse is 1 on both channels, yet the first repeat sums to 1 and not 2. With 60 %
    // feedback the following ones are 0.6, 0.36 and 0.216.
    const auto out = rig.render (impulse (5 * 480 + 200));
    // The input enters the left line; each repeat crosses to the other side.
    const double expectedLeft[] = { 1.0, 0.0, 0.36, 0.0 };
    const double expectedRight[] = { 0.0, 0.6, 0.0, 0.216 };
    for (int k = 0; k < 4; ++k)
    {
        const size_t from = (size_t) (k + 1) * 480, to = from + 480;
        EXPECT_NEAR (sum (out.left, from, to), expectedLeft[k], 1e-3) << "repeat " << k + 1;
        EXPECT_NEAR (sum (out.right, from, to), expectedRight[k], 1e-3) << "repeat " << k + 1;
    }
}

TEST (Delay, StereoKeepsTheChannelsApart)
{
    NodeRig rig ("delay@1", delay (5, off, 50));
    const auto out = rig.render (impulse (1200, 1.0f, 0.0f));
    // The first repeat alone gives 1, so a sum above 1 proves that feedback is running while the
    // right channel stays at exactly zero.
    EXPECT_GT (sum (out.left, 240, 1200), 1.0);
    for (float v : out.right)
        ASSERT_EQ (v, 0.0f);
}

TEST (Delay, MixZeroIsTheDryInput)
{
    // High feedback, ping-pong and a low tone are set on purpose: none of them may reach the
    // output at mix 0, down to the last bit.
    NodeRig rig ("delay@1", delay (3, off, 90, 1, 800, 0));
    const auto in = sine (330, 48000, 4096);
    EXPECT_EQ (rig.render (in).left, in.left);
}

TEST (Delay, ResetClearsTheLinesAndRestartsWithoutGlide)
{
    NodeRig rig ("delay@1", delay (100, off, 40));
    rig.render (sine (500, 48000, 9600));
    rig.set ("time", 20);
    // Without the reset, the old sine would still sound and the delay would glide down from 4800
    // samples. After it, the first output is the impulse at 20 ms, sample 960.
    rig.get().reset();
    const auto out = rig.render (impulse (1200)).left;
    EXPECT_EQ (firstNonZero (out), 960u);
    EXPECT_FLOAT_EQ (out[960], 1.0f);
}
