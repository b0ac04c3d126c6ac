/*
 * Checks the gain, mix and width nodes sample by sample against closed-form results. Each is
 * treated as memoryless: every output sample is compared with a fixed combination of the input
 * samples at the same position. Expected factors are written in the case tables, so limits and
 * special values appear there as ordinary rows.
 */
#include "NodeRig.h"

#include <gtest/gtest.h>

using namespace fx;

namespace
{
// Despite the name, the signal is a sine on the left and a half-level cosine on the right.
// Different frequencies and levels make swapped or leaking channels visible.
Stereo ramp (size_t length)
{
    Stereo s (length);
    for (size_t n = 0; n < length; ++n)
    {
        s.left[n] = (float) std::sin (0.01 * (double) n);
        s.right[n] = (float) (0.5 * std::cos (0.023 * (double) n));
    }
    return s;
}
} // namespace

struct GainCase
{
    const char* name;
    // The expected factor is 10^(gainDb / 20) * amp, except that -60 dB counts as silence.
    double gainDb, amp, factor;
};

class GainNode : public ::testing::TestWithParam<GainCase>
{
};

TEST_P (GainNode, ScalesBothChannels)
{
    const auto& c = GetParam();
    NodeRig rig ("gain@1", { { "gain", c.gainDb }, { "amp", c.amp } });
    const auto in = ramp (256);
    const auto out = rig.render (in);
    for (size_t n = 0; n < in.size(); ++n)
    {
        // The tolerance grows with factors above 1: at 24 dB the factor of 15.85 allows an error
        // of about 1.6e-5.
        ASSERT_NEAR (out.left[n], in.left[n] * c.factor, 1e-6 * std::max (1.0, c.factor)) << c.name;
        ASSERT_NEAR (out.right[n], in.right[n] * c.factor, 1e-6 * std::max (1.0, c.factor)) << c.name;
    }
}

// For 6 dB and amp 0.5 the factor is 1.99526 * 0.5 = 0.99763. The last two rows pin the step at
// the bottom: -59.9 dB still gives 0.00101, while -60 dB gives 0 rather than 0.001.
INSTANTIATE_TEST_SUITE_P (Cases,
                          GainNode,
                          ::testing::Values (GainCase { "unity", 0, 1, 1 },
                                             GainCase { "minus 6 dB", -6.0205999132796239, 1, 0.5 },
                                             GainCase { "plus 24 dB", 24, 1, 15.848931924611136 },
                                             GainCase { "amp scales linearly", 0, 0.25, 0.25 },
                                             GainCase { "gain and amp multiply", 6, 0.5, 0.9976311574844397 },
                                             GainCase { "amp 0 is a closed VCA", 12, 0, 0 },
                                             GainCase { "minus 60 dB is silent even at amp 1", -60, 1, 0 },
                                             GainCase { "just above minus 60 dB still passes", -59.9, 1, 0.0010115794542598986 }),
                          [] (const auto& info)
                          { return caseName (info.param.name); });

TEST (MixNode, CrossfadesDryAndWetLinearly)
{
    const auto dry = ramp (128);
    const auto wet = sine (3000, 48000, 128, 0.7);
    for (double mix : { 0.0, 25.0, 50.0, 100.0 })
    {
        NodeRig rig ("mix@1", { { "mix", mix } });
        // The order matters: the first input is the dry signal and the second the wet one. A mix
        // of 25 expects 0.75 of the first plus 0.25 of the second.
        const auto out = rig.render ({ &dry, &wet });
        const double m = mix / 100.0;
        for (size_t n = 0; n < dry.size(); ++n)
        {
            ASSERT_NEAR (out.left[n], (1 - m) * dry.left[n] + m * wet.left[n], 1e-6) << "mix " << mix;
            ASSERT_NEAR (out.right[n], (1 - m) * dry.right[n] + m * wet.right[n], 1e-6) << "mix " << mix;
        }
    }
}

struct WidthCase
{
    const char* name;
    double width, pan;
    double ll, lr, rl, rr; // left out = ll * L + lr * R, right out = rl * L + rr * R
};

class WidthNode : public ::testing::TestWithParam<WidthCase>
{
};

// With w = width / 100 and the pan centred, mid plus or minus w times side gives (1 + w) / 2 of a
// channel itself and (1 - w) / 2 of the other. Width 200 therefore gives 1.5 and -0.5.
TEST_P (WidthNode, MatchesTheMidSideAndPanMatrix)
{
    const auto& c = GetParam();
    NodeRig rig ("width@1", { { "width", c.width }, { "pan", c.pan } });
    const auto in = ramp (256);
    const auto out = rig.render (in);
    for (size_t n = 0; n < in.size(); ++n)
    {
        ASSERT_NEAR (out.left[n], c.ll * in.left[n] + c.lr * in.right[n], 1e-6) << c.name << " sample " << n;
        ASSERT_NEAR (out.right[n], c.rl * in.left[n] + c.rr * in.right[n], 1e-6) << c.name << " sample " << n;
    }
}

// Constant-power pan normalised to 0 dB at the centre: each side gains sqrt 2 * cos or sin of
// (pan + 1) * pi / 4; width scales the side signal.
static const double s2 = std::sqrt (2.0);
// Gains for pan 50, passed to the formula as 0.5: the angle is 67.5 degrees, so the left gain is
// about 0.541 and the right about 1.307. Their squares add up to 2, as they do at the centre.
static const double c30 = s2 * std::cos ((0.5 + 1) * pi / 4), s30 = s2 * std::sin ((0.5 + 1) * pi / 4);

// Rows outside the range expect the nearest limit: width -50 acts as 0 and pan 400 as 100. The
// last row applies width first, giving 0.75 and 0.25, and then scales each output by its pan gain.
INSTANTIATE_TEST_SUITE_P (Cases,
                          WidthNode,
                          ::testing::Values (WidthCase { "width 100 centre is unchanged", 100, 0, 1, 0, 0, 1 },
                                             WidthCase { "width 0 is mono", 0, 0, 0.5, 0.5, 0.5, 0.5 },
                                             WidthCase { "negative width is mono", -50, 0, 0.5, 0.5, 0.5, 0.5 },
                                             WidthCase { "width 200 doubles the side", 200, 0, 1.5, -0.5, -0.5, 1.5 },
                                             WidthCase { "hard left is plus 3 dB on the left only", 100, -100, s2, 0, 0, 0 },
                                             WidthCase { "hard right is plus 3 dB on the right only", 100, 100, 0, 0, 0, s2 },
                                             WidthCase { "pan beyond the range is held at hard right", 100, 400, 0, 0, 0, s2 },
                                             WidthCase { "half right at width 50", 50, 50, c30 * 0.75, c30 * 0.25, s30 * 0.25, s30 * 0.75 }),
                          [] (const auto& info)
                          { return caseName (info.param.name); });
