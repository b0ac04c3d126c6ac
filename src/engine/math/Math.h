#pragma once

#include <cstdint>
#include <string>

/** Numeric routines shared by the node kinds, the parameter conversions and the resampler.

    Renders must be bit-identical on every machine and with every compiler, so nothing here
    calls the platform's transcendental functions: each routine is a fixed sequence of IEEE
    operations (build with -ffp-contract=off). All functions are pure and wait-free.
*/
namespace zb::math
{
/** e^x; NaN stays NaN, x > 709 gives +inf, x < -745 gives 0. */
double exp (double x);

/** Natural logarithm; NaN or x < 0 gives NaN, 0 gives -inf, +inf gives +inf. */
double log (double x);

/** a^b as exp (log (a) * b); b == 0 gives 1, otherwise a == 0 gives 0. */
double pow (double a, double b);

double sin (double x);
double cos (double x);

/** tanh built on exp: saturates to +-1 beyond +-20, cubic near zero. */
double fastTanh (double x);

/** Catmull-Rom between y1 (t = 0) and y2 (t = 1). */
float cubicInterp (float y0, float y1, float y2, float y3, float t);

/** Decibels to linear gain (no floor). */
double dbToGain (double dB);

/** Seed scrambler: never returns 0, so a xorshift state seeded with it never sticks. */
uint32_t seedHash (uint32_t v);

/** One xorshift32 step; returns the new state. */
inline uint32_t xorshift (uint32_t& x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

/** The state read as a signed 32-bit integer, scaled into [-1, 1) in single precision. */
inline float randomBipolar (uint32_t state)
{
    return (float) (int32_t) state * (1.0f / 2147483648.0f);
}

/** Beats (quarter notes) of a sync option such as "1/4", "1/8d" or "1/16t"; "off" gives 0.
    May allocate: never on the audio thread (build sync tables at construction). */
double parseSyncFraction (const std::string& option);
} // namespace zb::math
