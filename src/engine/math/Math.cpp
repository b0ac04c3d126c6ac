/*
 * Computes each transcendental function by shrinking the argument to a small range, summing a
 * fixed-length series there and undoing the reduction. exp and log split off a power of two; sin
 * and cos share reduce, which splits off quarter turns, and choose a series by quadrant. pow,
 * fastTanh and dbToGain are built on exp, so a change to exp shifts their results too. The other
 * functions interpolate samples, scramble seeds and parse sync options.
 */
#include "math/Math.h"

#include <cmath>
#include <limits>

namespace zb::math
{
namespace
{
    // ln 2 in two parts: the high part ends in enough zero bits that k * ln2Hi is exact for the
    // exponents used here, and the low part restores the rest.
    constexpr double ln2Hi = 0.6931471803691238;
    constexpr double ln2Lo = 1.9082149292705877e-10;

    struct InverseFactorials
    {
        double v[20] {};
        constexpr InverseFactorials()
        {
            v[0] = 1.0;
            for (int n = 1; n < 20; ++n)
                v[n] = v[n - 1] / (double) n;
        }
    };

    // Built by the compiler: the same division chain on every machine.
    constexpr InverseFactorials invFact;
} // namespace

double exp (double x)
{
    if (std::isnan (x))
        return x;
    if (x > 709.0)
        return std::numeric_limits<double>::infinity();
    if (x < -745.0)
        return 0.0;

    // k is the nearest whole number of doublings, so r stays within about +-0.347, where the short
    // polynomial is accurate. For x = 1, k = 1 and r = 0.3069; the polynomial gives 1.3591 and
    // ldexp doubles it to 2.7183.
    const double k = std::floor (x * 1.4426950408889634 + 0.5);
    const double r = x - k * ln2Hi - k * ln2Lo;

    // Taylor polynomial through degree 14, Horner's rule from the top coefficient down.
    double p = invFact.v[14];
    for (int n = 13; n >= 0; --n)
        p = p * r + invFact.v[n];

    return std::ldexp (p, (int) k);
}

double log (double x)
{
    if (std::isnan (x) || x < 0.0)
        return std::numeric_limits<double>::quiet_NaN();
    if (x == 0.0)
        return -std::numeric_limits<double>::infinity();
    if (std::isinf (x))
        return x;

    int e = 0;
    double m = std::frexp (x, &e);
    // Moves m from [0.5, 1) to a range around 1, so that s stays within about +-0.172. For x = 8
    // frexp gives 0.5 and 4, which become 1.0 and 3, and the result is 3 ln 2.
    if (m < 0.7071067811865476)
    {
        m = 2.0 * m;
        e = e - 1;
    }

    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;

    // 1 + s^2/3 + s^4/5 + ... + s^22/23, Horner in s^2.
    double series = 1.0 / 23.0;
    for (int d = 21; d >= 1; d -= 2)
        series = series * s2 + 1.0 / (double) d;

    const double de = (double) e;
    return de * ln2Lo + 2.0 * s * series + de * ln2Hi;
}

double pow (double a, double b)
{
    // Tested before a, so 0^0 is 1. With any other exponent a negative a yields NaN through log.
    if (b == 0.0)
        return 1.0;
    if (a == 0.0)
        return 0.0;
    return exp (log (a) * b);
}

namespace
{
    // Taylor series of sin through r^19 and cos through r^18, Horner in r^2.
    double sinSeries (double r)
    {
        const double r2 = r * r;
        double p = 0.0;
        for (int n = 19; n >= 3; n -= 2)
            p = (p + ((n / 2) % 2 == 0 ? invFact.v[n] : -invFact.v[n])) * r2;
        return r + r * p;
    }

    double cosSeries (double r)
    {
        const double r2 = r * r;
        double p = 0.0;
        for (int n = 18; n >= 2; n -= 2)
            p = (p + ((n / 2) % 2 == 0 ? invFact.v[n] : -invFact.v[n])) * r2;
        return 1.0 + p;
    }

    struct Reduced
    {
        double r;
        int quadrant;
    };

    Reduced reduce (double x)
    {
        // q counts the nearest quarter turns, leaving r within about +-0.785. Subtracting pi/2 in
        // three parts keeps digits that a single rounded constant would lose. For x = 3, q = 2 and
        // r = -0.1416, so sin returns -sinSeries (r) = 0.1411.
        const double q = std::floor (x * 0.6366197723675814 + 0.5);
        const double r = x - q * 1.5707963267341256 - q * 6.077100506506192e-11 - q * 2.0222662487959506e-21;
        // fmod keeps the sign of q, so q = -1 gives -1 and needs the 4 added to become quadrant 3.
        // Reducing before the cast keeps a large q from overflowing int.
        double n = std::fmod (q, 4.0);
        if (n < 0.0)
            n += 4.0;
        return { r, (int) n };
    }
} // namespace

double sin (double x)
{
    if (! std::isfinite (x))
        return std::numeric_limits<double>::quiet_NaN();
    const auto [r, n] = reduce (x);
    switch (n)
    {
        case 0:
            return sinSeries (r);
        case 1:
            return cosSeries (r);
        case 2:
            return -sinSeries (r);
        default:
            return -cosSeries (r);
    }
}

double cos (double x)
{
    if (! std::isfinite (x))
        return std::numeric_limits<double>::quiet_NaN();
    const auto [r, n] = reduce (x);
    switch (n)
    {
        case 0:
            return cosSeries (r);
        case 1:
            return -sinSeries (r);
        case 2:
            return -cosSeries (r);
        default:
            return sinSeries (r);
    }
}

double fastTanh (double x)
{
    if (x > 20.0)
        return 1.0;
    if (x < -20.0)
        return -1.0;
    // Near zero e is almost 1, and e - 1 would lose most of its digits.
    if (std::fabs (x) < 1e-4)
        return x - x * x * x / 3.0;
    const double e = exp (2.0 * x);
    return (e - 1.0) / (e + 1.0);
}

float cubicInterp (float y0, float y1, float y2, float y3, float t)
{
    return y1 + t * (0.5f * (y2 - y0) + t * ((y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3) + t * (0.5f * (y3 - y0) + 1.5f * (y1 - y2))));
}

double dbToGain (double dB)
{
    return exp (dB * 0.11512925464970229);
}

uint32_t seedHash (uint32_t v)
{
    if (v == 0)
        return 0x92D68CA2u;
    // The product wraps modulo 2^32. The multiplier is odd, so exactly one input lands on 0, and
    // that one is moved to 1.
    const uint32_t h = v * 0x9E3779B1u + 0x9E3779B9u;
    return h == 0 ? 1u : h;
}

double parseSyncFraction (const std::string& option)
{
    if (option == "off")
        return 0.0;

    std::string text = option;
    double factor = 1.0;
    if (! text.empty() && text.back() == 'd')
    {
        factor = 1.5;
        text.pop_back();
    }
    else if (! text.empty() && text.back() == 't')
    {
        factor = 2.0 / 3.0;
        text.pop_back();
    }

    const auto slash = text.find ('/');
    if (slash == std::string::npos)
        return 0.0;

    const double a = std::strtod (text.substr (0, slash).c_str(), nullptr);
    const double b = std::strtod (text.substr (slash + 1).c_str(), nullptr);
    if (b == 0.0)
        return 0.0;
    // "1/8d" leaves "1/8" with factor 1.5 and gives 4 * 1 / 8 * 1.5 = 0.75 beats.
    return 4.0 * a / b * factor;
}
} // namespace zb::math
