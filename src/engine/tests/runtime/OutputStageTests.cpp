/*
 * Checks the last stage before the output: it mixes the current and the fading signal, replaces
 * unusable samples by 0, removes constant offset with a one-pole blocker and limits the level. A
 * stage must be prepared with a sample rate first and keeps its filter and limiter state between
 * process calls, so the tests take a fresh one where earlier signal would disturb the result.
 */
#include "runtime/OutputStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Feeds a whole signal through a stage, chunk by chunk, both channels the same.
std::vector<float> run (zb::OutputStage& stage, const std::vector<double>& x, const std::vector<double>* fadingX = nullptr, double fadeStep = 1.0)
{
    std::vector<float> left (x.size()), right (x.size());
    double fadePosition = fadingX != nullptr ? 0.0 : 1.0;
    for (size_t d = 0; d < x.size(); d += zb::kChunkSize)
    {
        const int n = (int) std::min<size_t> (zb::kChunkSize, x.size() - d);
        zb::ChunkBuffer a {}, b {};
        for (int k = 0; k < n; ++k)
        {
            a[0][k] = a[1][k] = (float) x[d + (size_t) k];
            if (fadingX != nullptr)
                b[0][k] = b[1][k] = (float) (*fadingX)[d + (size_t) k];
        }
        float* out[2] = { left.data(), right.data() };
        // fadePosition is not advanced in this loop; process moves it on, and the same variable
        // goes into the next chunk so that a fade can span many chunks. The last argument places
        // the chunk in the output.
        stage.process (a, fadingX != nullptr ? &b : nullptr, fadePosition, fadeStep, 0, n, out, (int) d);
    }
    return left;
}

zb::OutputStage preparedStage()
{
    zb::OutputStage s;
    s.prepare (48000);
    return s;
}

TEST (OutputStage, CoefficientsFollowTheSampleRate)
{
    auto s = preparedStage();
    EXPECT_DOUBLE_EQ (s.blockerCoefficient(), 1.0 - 31.41592653589793 / 48000);
    EXPECT_NEAR (s.releaseFactor(), std::exp (-1.0 / (0.08 * 48000)), 1e-15);
}

TEST (OutputStage, ConstantInputDecaysWithTheBlockerTimeConstant)
{
    auto s = preparedStage();
    const auto out = run (s, std::vector<double> (4800, 0.5));
    const double r = s.blockerCoefficient();
    EXPECT_FLOAT_EQ (out[0], 0.5f);
    // The first sample passes whole, then each one is r times the last. With r about 0.999345,
    // sample 4799 is down to roughly 0.5 * 0.043 = 0.022. The input stays low enough for the
    // limiter to leave it alone.
    for (size_t n : { 1u, 100u, 1000u, 4799u })
        EXPECT_NEAR (out[n], 0.5 * std::pow (r, (double) n), 1e-6) << n;
}

TEST (OutputStage, LoudSinesAreLimitedBelowTheCeilingAndNeverPastTheClip)
{
    for (double amplitude : { 2.0, 10.0, 1000.0 })
    {
        auto s = preparedStage();
        std::vector<double> x (48000);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = amplitude * std::sin (2 * M_PI * 440.0 * (double) i / 48000);
        const auto out = run (s, x);

        double peak = 0, latePeak = 0;
        for (size_t i = 0; i < out.size(); ++i)
        {
            peak = std::max (peak, (double) std::abs (out[i]));
            // The first half second is left out so that the limiter can settle; until then only
            // the clip bound is required, afterwards the peak must sit at the ceiling.
            if (i > 24000)
                latePeak = std::max (latePeak, (double) std::abs (out[i]));
        }
        EXPECT_LE (peak, zb::OutputStage::clip) << amplitude;
        EXPECT_NEAR (latePeak, zb::OutputStage::ceiling, 0.005) << amplitude;
    }
}

TEST (OutputStage, NonFiniteAndRunawaySamplesAreSilencedAndReported)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : { nan, inf, -inf, 2.0e6 })
    {
        auto s = preparedStage();
        zb::ChunkBuffer a {};
        a[0][3] = (float) bad;
        a[1][3] = 0.25f;
        float l[32], r[32];
        float* out[2] = { l, r };
        double fade = 1.0;
        EXPECT_TRUE (s.process (a, nullptr, fade, 1.0, 0, 32, out, 0)) << bad;
        // Silence before it, so the blocker's output for the replaced sample is 0 too.
        EXPECT_EQ (l[3], 0.0f) << bad;
        EXPECT_EQ (r[3], 0.25f) << "the other channel plays on";
    }

    auto s = preparedStage();
    zb::ChunkBuffer fine {};
    fine[0][0] = 1.0e6f; // at the bound is still fine
    float l[32], r[32];
    float* out[2] = { l, r };
    double fade = 1.0;
    EXPECT_FALSE (s.process (fine, nullptr, fade, 1.0, 0, 32, out, 0));
}

TEST (OutputStage, AReplacedSampleStillGoesThroughTheBlocker)
{
    // The replaced sample is 0 at the blocker's input, not at its output.
    auto s = preparedStage();
    zb::ChunkBuffer a {};
    a[0][0] = 0.5f;
    a[0][1] = std::numeric_limits<float>::quiet_NaN();
    float l[32], r[32];
    float* out[2] = { l, r };
    double fade = 1.0;
    s.process (a, nullptr, fade, 1.0, 0, 2, out, 0);
    // The blocker computes input minus previous input plus r times previous output, here 0 - 0.5 +
    // 0.999345 * 0.5, about -0.00033. Forcing the output to 0 instead would fail this check.
    EXPECT_FLOAT_EQ (l[1], (float) (0.0 - 0.5 + s.blockerCoefficient() * 0.5));
}

TEST (OutputStage, CrossfadesLinearlyOverTenMilliseconds)
{
    // Twice the length of the fade, so the second half shows that the current signal then plays
    // alone.
    const size_t n = 960;
    std::vector<double> current (n), old (n), mixed (n);
    for (size_t i = 0; i < n; ++i)
    {
        current[i] = 0.3 * std::sin ((double) i * 0.05);
        old[i] = 0.4 * std::cos ((double) i * 0.021);
    }

    const double step = 1.0 / (0.01 * 48000);
    double u = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        // The position advances before it is used: sample 0 is already mixed at 1/480, and sample
        // 479 reaches 1. Using it first would shift the whole fade by one sample.
        u = std::min (1.0, u + step);
        mixed[i] = (double) (float) current[i] * u + (double) (float) old[i] * (1.0 - u);
        if (i == 478)
        {
            EXPECT_LT (u, 1.0);
        }
        if (i == 479)
        {
            EXPECT_NEAR (u, 1.0, 1e-12) << "faded after 480 samples";
        }
    }

    auto a = preparedStage();
    auto b = preparedStage();
    const auto faded = run (a, current, &old, step);
    // The reference mixes first and then runs one stage, so a match means that both signals share
    // a single blocker and limiter after the mix.
    const auto reference = run (b, mixed);
    for (size_t i = 0; i < n; ++i)
        ASSERT_NEAR (faded[i], reference[i], 1e-6) << i;
}
} // namespace
