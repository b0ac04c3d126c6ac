#include "NodeRig.h"

#include <gtest/gtest.h>

using namespace fx;

namespace
{
Settings chorus (double rate, double depth, double delayMs, double feedback = 0, double mix = 100)
{
    return { { "rate", rate }, { "depth", depth }, { "delay", delayMs }, { "feedback", feedback }, { "mix", mix } };
}

// Interpolation is exact on a straight line, so a ramp through the line shows the delay of
// every sample: out[n] = n - delay (n).
Stereo ramp (size_t length)
{
    Stereo s (length);
    for (size_t n = 0; n < length; ++n)
        s.left[n] = s.right[n] = (float) n;
    return s;
}

std::vector<double> delays (const std::vector<float>& out, size_t from)
{
    std::vector<double> d;
    for (size_t n = from; n < out.size(); ++n)
        d.push_back ((double) n - (double) out[n]);
    return d;
}
} // namespace

struct FixedDelayCase
{
    double delayMs, sampleRate;
};

class ChorusAtDepthZero : public ::testing::TestWithParam<FixedDelayCase>
{
};

// The tap reads behind the sample just written, so D ms sound one sample earlier than D ms.
TEST_P (ChorusAtDepthZero, IsAFixedInterpolatedDelay)
{
    const auto& c = GetParam();
    NodeRig rig ("chorus@1", chorus (0.8, 0, c.delayMs), c.sampleRate);
    const double expected = c.delayMs * 0.001 * c.sampleRate - 1.0;
    for (double d : delays (rig.render (ramp (8192)).left, 4096))
        ASSERT_NEAR (d, expected, 0.01) << c.delayMs << " ms at " << c.sampleRate;
}

INSTANTIATE_TEST_SUITE_P (Delays,
                          ChorusAtDepthZero,
                          ::testing::Values (FixedDelayCase { 2, 48000 },
                                             FixedDelayCase { 12, 48000 },
                                             FixedDelayCase { 12.34, 44100 },
                                             FixedDelayCase { 30, 96000 }));

TEST (Chorus, DepthSweepsEightMillisecondsAboveTheDelayInQuadrature)
{
    const double rate = 48000, hz = 2.0;
    NodeRig rig ("chorus@1", chorus (hz, 100, 10), rate);
    const auto out = rig.render (ramp (60000));
    const auto left = delays (out.left, 0), right = delays (out.right, 0);

    // One full sweep from sample 4800 on: between D and D + 8 ms, less the one-sample read offset.
    const size_t period = (size_t) (rate / hz);
    const long lo = 4800, hi = 4800 + (long) period;
    EXPECT_NEAR (*std::min_element (left.begin() + lo, left.begin() + hi), 480 - 1, 0.05);
    EXPECT_NEAR (*std::max_element (left.begin() + lo, left.begin() + hi), 864 - 1, 0.05);
    EXPECT_NEAR (*std::min_element (right.begin() + lo, right.begin() + hi), 480 - 1, 0.05);
    EXPECT_NEAR (*std::max_element (right.begin() + lo, right.begin() + hi), 864 - 1, 0.05);

    // Left follows sin and right cos of the same phase: a quarter period apart, and periodic.
    const size_t quarter = period / 4;
    for (size_t n = lo; n < (size_t) hi; n += 97)
    {
        ASSERT_NEAR (left[n], left[n + period], 0.05) << n;
        // The delay read at n was set by the modulation of the sample that was written at n.
        ASSERT_NEAR (right[n], left[n + quarter], 0.5) << n;
    }
}

TEST (Chorus, FeedbackRecirculatesTheTap)
{
    // 10 ms at 48 kHz: the first tap sounds 479 samples after the input, and every recirculation
    // adds the one-sample write of the feedback, 480 more, scaled by the feedback.
    NodeRig rig ("chorus@1", chorus (0.8, 0, 10, 50));
    const auto out = rig.render (impulse (2048)).left;
    for (size_t n = 0; n < out.size(); ++n)
    {
        const float expected = n == 479 ? 1.0f : n == 959 ? 0.5f
                                             : n == 1439  ? 0.25f
                                             : n == 1919  ? 0.125f
                                                          : 0.0f;
        ASSERT_NEAR (out[n], expected, 1e-6) << "sample " << n;
    }
}

TEST (Chorus, MixZeroIsTheDryInput)
{
    NodeRig rig ("chorus@1", chorus (3, 100, 20, 80, 0));
    const auto in = sine (440, 48000, 2048);
    EXPECT_EQ (rig.render (in).left, in.left);
}

TEST (Chorus, MixBlendsWetAndDry)
{
    NodeRig wet ("chorus@1", chorus (1, 60, 8, 30, 100));
    NodeRig half ("chorus@1", chorus (1, 60, 8, 30, 40));
    const auto in = sine (700, 48000, 4096);
    const auto w = wet.render (in), h = half.render (in);
    for (size_t n = 0; n < in.size(); ++n)
        ASSERT_NEAR (h.left[n], 0.4 * w.left[n] + 0.6 * in.left[n], 1e-6) << n;
}

TEST (Chorus, ResetClearsTheLinesAndPhase)
{
    NodeRig rig ("chorus@1", chorus (2, 50, 10, 60));
    const auto in = sine (300, 48000, 2048);
    const auto first = rig.render (in);
    rig.get().reset();
    EXPECT_EQ (rig.render (in).left, first.left);
}
