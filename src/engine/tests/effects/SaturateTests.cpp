#include "NodeRig.h"

#include <gtest/gtest.h>

using namespace fx;

namespace
{
enum Mode
{
    soft,
    tape
};

Settings saturate (int mode, double drive, double oversample, double mix = 100, double tone = 0, double output = 0)
{
    return { { "mode", mode }, { "drive", drive }, { "tone", tone }, { "output", output }, { "mix", mix }, { "oversample", oversample } };
}
} // namespace

struct CurveCase
{
    const char* name;
    int mode;
    double drive, output;
};

class SaturateCurve : public ::testing::TestWithParam<CurveCase>
{
};

// Without oversampling and with the tone flat, soft saturation is memoryless: out = g tanh (h x).
// Tape adds an offset (removed again at zero) and a high-cut, so it is checked on held levels.
TEST_P (SaturateCurve, FollowsTheTransferCurve)
{
    const auto& c = GetParam();
    const double h = std::pow (10.0, c.drive / 20.0), g = std::pow (10.0, c.output / 20.0);
    auto shape = [&] (double x)
    { return c.mode == soft ? std::tanh (h * x) : std::tanh (h * x + 0.15) - std::tanh (0.15); };

    for (double x : { -1.0, -0.5, -0.1, -0.01, 0.0, 0.003, 0.05, 0.3, 0.8, 1.0 })
    {
        NodeRig rig ("saturate@1", saturate (c.mode, c.drive, 0, 100, 0, c.output));
        Stereo in (c.mode == soft ? 32 : 4096);
        std::fill (in.left.begin(), in.left.end(), (float) x);
        std::fill (in.right.begin(), in.right.end(), (float) -x);
        const auto out = rig.render (in);
        const size_t last = in.size() - 1;
        EXPECT_NEAR (out.left[last], g * shape (x), 1e-6 * std::max (1.0, g)) << c.name << " at " << x;
        EXPECT_NEAR (out.right[last], g * shape (-x), 1e-6 * std::max (1.0, g)) << c.name << " at " << -x;
    }
}

INSTANTIATE_TEST_SUITE_P (Cases,
                          SaturateCurve,
                          ::testing::Values (CurveCase { "soft at 0 dB", soft, 0, 0 },
                                             CurveCase { "soft at 12 dB", soft, 12, 0 },
                                             CurveCase { "soft at 36 dB", soft, 36, 0 },
                                             CurveCase { "soft with output minus 12 dB", soft, 6, -12 },
                                             CurveCase { "tape at 0 dB", tape, 0, 0 },
                                             CurveCase { "tape at 18 dB with output 6 dB", tape, 18, 6 }),
                          [] (const auto& info)
                          { return caseName (info.param.name); });

TEST (Saturate, TapeWithSilenceOutputsExactlyZero)
{
    for (double oversample : { 0, 1, 2 })
    {
        NodeRig rig ("saturate@1", saturate (tape, 0, oversample));
        const auto out = rig.render (Stereo (1024));
        for (float v : out.left)
            ASSERT_EQ (v, 0.0f) << "oversample " << oversample;
    }
}

struct LatencyCase
{
    double option;
    int latency;
};

class SaturateLatency : public ::testing::TestWithParam<LatencyCase>
{
};

TEST_P (SaturateLatency, IsReportedAndDelaysTheDryPathByExactlyThatMuch)
{
    const auto& c = GetParam();
    NodeRig rig ("saturate@1", saturate (soft, 24, c.option, 0));
    EXPECT_EQ (rig.get().latency(), c.latency);

    const auto in = sine (440, 48000, 512, 0.9);
    const auto out = rig.render (in);
    for (size_t n = 0; n < in.size(); ++n)
        ASSERT_EQ (out.left[n], n < (size_t) c.latency ? 0.0f : in.left[n - (size_t) c.latency]) << "sample " << n;
}

TEST_P (SaturateLatency, IsKnownBeforePrepare)
{
    auto node = zb::createNode ("saturate@1");
    node->values = { 0, 6, 0, 0, 100, GetParam().option };
    EXPECT_EQ (node->latency(), GetParam().latency);
}

INSTANTIATE_TEST_SUITE_P (Options, SaturateLatency, ::testing::Values (LatencyCase { 0, 0 }, LatencyCase { 1, 15 }, LatencyCase { 2, 19 }));

TEST (Saturate, OversampledWetPathLinesUpWithTheDryPath)
{
    // At a low level the shaper is nearly linear, so a half dry, half wet mix only keeps the
    // level when the dry path is delayed like the wet one.
    for (double oversample : { 1, 2 })
        for (double f : { 1000.0, 5000.0 })
        {
            NodeRig rig ("saturate@1", saturate (soft, 0, oversample, 50));
            const auto out = rig.render (sine (f, 48000, 9600, 0.01));
            EXPECT_NEAR (decibels (amplitudeAt (out.left, f, 48000, 4800, 9600) / 0.01), 0.0, 0.3) << "oversample " << oversample << " at " << f;
        }
}

TEST (Saturate, OversamplingReducesAliasing)
{
    // A hard-driven 7 kHz tone: its odd harmonics above Nyquist fold back onto frequencies that
    // are not harmonics (35 kHz to 13 kHz, 49 kHz to 1 kHz, ..., 105 kHz to 9 kHz). Twice
    // oversampling removes the folds of harmonics below 72 kHz, four times nearly all of them.
    const double rate = 48000;
    auto worstAlias = [&] (double oversample)
    {
        NodeRig rig ("saturate@1", saturate (soft, 30, oversample));
        const auto out = rig.render (sine (7000, rate, 48000, 0.5));
        double worst = 0;
        for (double alias : { 13000.0, 1000.0, 15000.0, 19000.0, 5000.0, 9000.0 })
            worst = std::max (worst, amplitudeAt (out.left, alias, rate, 24000, 48000));
        return decibels (worst);
    };
    const double plain = worstAlias (0), twice = worstAlias (1), four = worstAlias (2);
    EXPECT_LT (twice, plain - 6.0);
    EXPECT_LT (four, twice - 20.0);
    EXPECT_LT (four, -50.0);
}

struct ToneCase
{
    double tone, frequency, expectedDb;
};

class SaturateTone : public ::testing::TestWithParam<ToneCase>
{
};

// Tone tilts plus or minus 6 dB around a one-pole split at 800 Hz: the low part of the split
// gains -6t dB and the rest +6t dB.
TEST_P (SaturateTone, TiltsAroundEightHundredHertz)
{
    const auto& c = GetParam();
    const double rate = 48000, a = 1.0 - std::exp (-2.0 * pi * 800.0 / rate);
    const auto lowPass = a / (1.0 - (1.0 - a) * std::polar (1.0, -2.0 * pi * c.frequency / rate));
    const double t = c.tone / 100.0, lowGain = std::pow (10.0, -6.0 * t / 20.0), highGain = std::pow (10.0, 6.0 * t / 20.0);
    const double expected = decibels (std::abs (lowGain * lowPass + highGain * (1.0 - lowPass)));
    EXPECT_NEAR (expected, c.expectedDb, 1.5);

    NodeRig rig ("saturate@1", saturate (soft, 0, 0, 100, c.tone));
    const auto out = rig.render (sine (c.frequency, rate, 19200, 0.001));
    EXPECT_NEAR (decibels (amplitudeAt (out.left, c.frequency, rate, 9600, 19200) / 0.001), expected, 0.01)
        << "tone " << c.tone << " at " << c.frequency;
}

INSTANTIATE_TEST_SUITE_P (Cases,
                          SaturateTone,
                          ::testing::Values (ToneCase { 0, 50, 0 },
                                             ToneCase { 0, 12000, 0 },
                                             ToneCase { 100, 25, -6 },
                                             ToneCase { 100, 800, 3 },
                                             ToneCase { 100, 16000, 6 },
                                             ToneCase { -100, 25, 6 },
                                             ToneCase { -100, 16000, -6 },
                                             ToneCase { 50, 16000, 3 }));
