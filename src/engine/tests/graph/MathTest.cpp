/*
 * Pins the shared math functions in three ways: exact results at edge inputs, closeness to the
 * standard library over sampled ranges, and fixed values for tempo fractions and random numbers.
 * The cases share no state, so each can run alone.
 */
#include "math/Math.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace m = zb::math;

TEST (SharedMath, EdgeValues)
{
    const double inf = std::numeric_limits<double>::infinity();
    // The largest finite double is about e^709.78, so 710 overflows to infinity. The smallest
    // denormal is about e^-744.4, so -746 rounds to zero.
    EXPECT_EQ (m::exp (710), inf);
    EXPECT_EQ (m::exp (-746), 0.0);
    EXPECT_TRUE (std::isnan (m::exp (std::nan (""))));
    EXPECT_EQ (m::exp (0), 1.0);
    EXPECT_TRUE (std::isnan (m::log (-1)));
    EXPECT_EQ (m::log (0), -inf);
    EXPECT_EQ (m::log (inf), inf);
    EXPECT_EQ (m::log (1), 0.0);
    EXPECT_EQ (m::pow (0, 0), 1.0);
    EXPECT_EQ (m::pow (0, 2), 0.0);
    EXPECT_EQ (m::fastTanh (30), 1.0);
    EXPECT_EQ (m::fastTanh (-30), -1.0);
    // Exact equality holds the small-input result to x - x³/3, evaluated in this order.
    EXPECT_EQ (m::fastTanh (0.00005), 0.00005 - 0.00005 * 0.00005 * 0.00005 / 3.0);
    EXPECT_EQ (m::seedHash (0), 0x92D68CA2u);
    EXPECT_EQ (m::seedHash (1), 1u * 0x9E3779B1u + 0x9E3779B9u);
    EXPECT_EQ (m::cubicInterp (0, 1, 2, 3, 0), 1.0f);
    EXPECT_EQ (m::cubicInterp (0, 1, 2, 3, 1), 2.0f);
    EXPECT_EQ (m::cubicInterp (0, 1, 2, 3, 0.5f), 1.5f);
}

TEST (SharedMath, AgreesWithTheLibraryToNearRounding)
{
    // Within a few ulps of the platform's results over the ranges the engine uses.
    for (double x = -40.0; x <= 40.0; x += 0.37)
    {
        EXPECT_NEAR (m::exp (x), std::exp (x), std::exp (x) * 4e-16) << x;
        EXPECT_NEAR (m::sin (x), std::sin (x), 2e-15) << x;
        EXPECT_NEAR (m::cos (x), std::cos (x), 2e-15) << x;
        EXPECT_NEAR (m::fastTanh (x / 8), std::tanh (x / 8), 2e-15) << x;
    }
    for (double x = 1e-6; x < 1e6; x *= 1.7)
        EXPECT_NEAR (m::log (x), std::log (x), 4e-15 * std::max (1.0, std::fabs (std::log (x)))) << x;
    EXPECT_NEAR (m::pow (2.0, 10.0), 1024.0, 1e-11);
    EXPECT_NEAR (m::dbToGain (-6.0), 0.5011872336272722, 1e-15);
}

TEST (SharedMath, SyncFractions)
{
    struct Case
    {
        const char* option;
        double beats;
    };
    // Beats are four times the fraction; "d" multiplies by 1.5 and "t" by 2/3. So "1/8d" is 0.5 *
    // 1.5 = 0.75.
    for (const auto& c : { Case { "off", 0 }, Case { "1/32", 0.125 }, Case { "1/8", 0.5 }, Case { "1/8d", 0.75 }, Case { "1/4", 1 }, Case { "4/1", 16 }, Case { "1/2d", 3 }, Case { "1/8t", 1.0 / 3.0 } })
        EXPECT_DOUBLE_EQ (m::parseSyncFraction (c.option), c.beats) << c.option;
}

TEST (SharedMath, XorshiftAndRandomValue)
{
    uint32_t x = 1;
    // The state is updated in place and also returned.
    EXPECT_EQ (m::xorshift (x), 270369u);
    EXPECT_EQ (x, 270369u);
    EXPECT_EQ (m::randomBipolar (0x80000000u), -1.0f);
    EXPECT_EQ (m::randomBipolar (0x40000000u), 0.5f);
}
