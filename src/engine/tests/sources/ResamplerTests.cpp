/*
 * Checks the sample rate converter against a slow, independent evaluation of the same windowed
 * sinc filter, and its fast path against its direct path. Generated noise and tones go through
 * conversions at many rate pairs; the results are judged by length, by distance from the
 * reference, by distance in representable floats, or by the amplitude that survives. The helpers
 * keep no state, and the noise depends only on its seed, so a failure repeats exactly.
 * Measurements of level leave out a margin at both ends, where the filter reaches past the input.
 */
#include "samples/Resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace zb::test
{
namespace
{
    // A linear congruential generator that relies on 32-bit wraparound. The top 24 bits are mapped
    // to [-1, 1) in steps of 2^-23, which a float holds exactly.
    std::vector<float> noise (size_t n, std::uint32_t seed)
    {
        std::vector<float> v (n);
        for (auto& s : v)
        {
            seed = seed * 1664525u + 1013904223u;
            s = (float) ((double) (seed >> 8) / 8388608.0 - 1.0);
        }
        return v;
    }

    std::vector<float> tone (size_t n, double frequency, double rate)
    {
        std::vector<float> v (n);
        for (size_t i = 0; i < n; ++i)
            v[i] = (float) std::sin (2.0 * M_PI * frequency * (double) i / rate);
        return v;
    }

    // The windowed sinc written out plainly in long double with the C library's functions:
    // independent of the engine's routines and of its index bookkeeping.
    double referenceAt (const std::vector<float>& in, double from, double to, size_t i)
    {
        const long double ratio = (long double) from / to;
        // g is the cutoff as a fraction of the input Nyquist frequency, lowered when the output
        // rate is the smaller. h is the half width in input samples: about 16.8 when converting
        // up, and 16 / 0.475, about 33.7, from 96 to 48 kHz.
        const long double g = 0.95L * std::min (1.0L, 1.0L / ratio);
        const long double h = 16.0L / g;
        const long double pi = 3.141592653589793238462643L;
        const long double t = (long double) i * ratio;
        long double sum = 0.0L;
        const long long around = (long long) t, reach = (long long) h + 2;
        // The range is a little wider than the kernel, and the test on x below makes the exact
        // cut. Taps outside the input are dropped without rescaling the rest, so the signal fades
        // at its ends.
        for (long long k = std::max (0LL, around - reach); k < std::min ((long long) in.size(), around + reach); ++k)
        {
            const long double x = t - (long double) k;
            if (x <= -h || x >= h)
                continue;
            const long double u = g * x;
            // The centre tap would be 0 / 0, so it takes the limit value 1.
            const long double sinc = u == 0.0L ? 1.0L : std::sin (pi * u) / (pi * u);
            const long double w = 0.42L + 0.5L * std::cos (pi * x / h) + 0.08L * std::cos (2.0L * pi * x / h);
            // The factor g offsets the wider kernel and keeps the gain in the passband near 1.
            sum += (long double) in[(size_t) k] * sinc * g * w;
        }
        return (double) sum;
    }

    std::vector<double> reference (const std::vector<float>& in, double from, double to)
    {
        // Multiplying before dividing keeps whole results whole: 1920 * 11025 / 48000 is exactly
        // 441.
        std::vector<double> out ((size_t) std::floor ((double) in.size() * to / from));
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = referenceAt (in, from, to, i);
        return out;
    }

    // Amplitude of a tone of the given frequency in the middle of a signal (least squares fit).
    double amplitudeAt (const std::vector<float>& v, double frequency, double rate, size_t margin)
    {
        double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
        // Adding margin to i, instead of subtracting it from the size, avoids unsigned wraparound
        // when the signal is shorter than the margin.
        for (size_t i = margin; i + margin < v.size(); ++i)
        {
            const double s = std::sin (2.0 * M_PI * frequency * (double) i / rate);
            const double c = std::cos (2.0 * M_PI * frequency * (double) i / rate);
            ss += s * s, cc += c * c, sc += s * c, ys += v[i] * s, yc += v[i] * c;
        }
        const double det = ss * cc - sc * sc;
        const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
        return std::sqrt (a * a + b * b);
    }

    // Distance in float ulps: the number of representable floats between a and b.
    std::int64_t ulpsApart (float a, float b)
    {
        auto ordered = [] (float v)
        {
            std::int32_t bits;
            std::memcpy (&bits, &v, sizeof bits);
            // Raw bits of negative floats grow as the value falls, so they are flipped to give one
            // rising order. Both zeros map to 0 and the smallest negative float to -1; 64 bits
            // keep the later difference from overflowing.
            return bits < 0 ? (std::int64_t) INT32_MIN - bits : (std::int64_t) bits;
        };
        return std::llabs (ordered (a) - ordered (b));
    }

    double rms (const std::vector<float>& v, size_t margin)
    {
        double sum = 0;
        size_t n = 0;
        for (size_t i = margin; i + margin < v.size(); ++i, ++n)
            sum += (double) v[i] * v[i];
        return std::sqrt (sum / (double) n);
    }
} // namespace

TEST (Resampler, equalRatesCopyAndEmptyInputGivesEmptyOutput)
{
    const auto in = noise (100, 1);
    // Equality must be exact: running noise through the filter, with its cutoff at 0.95 of
    // Nyquist, would change it.
    EXPECT_EQ (resampleSinc (in, 48000, 48000), in);
    EXPECT_TRUE (resampleSinc ({}, 44100, 48000).empty());
}

TEST (Resampler, outputLengthIsTheWholePartOfTheScaledLength)
{
    struct Case
    {
        size_t n;
        double from, to;
        size_t expected;
    };
    const Case cases[] = {
        { 44100, 44100, 48000, 48000 },
        { 1000, 44100, 48000, 1088 },
        { 1000, 48000, 44100, 918 },
        { 1920, 48000, 11025, 441 }, // exactly whole: a division by the ratio would lose one
        { 3, 96000, 48000, 1 },
        { 1, 96000, 48000, 0 },
        { 7, 8000, 384000, 336 },
    };
    for (const auto& c : cases)
    {
        // The predicted length and the length really produced are checked separately, so the two
        // cannot drift apart. 1000 frames from 44100 to 48000 give 1088.4, hence 1088; a single
        // frame at half the rate gives none.
        EXPECT_EQ (resampledLength (c.n, c.from, c.to), c.expected) << c.n << " " << c.from << " -> " << c.to;
        EXPECT_EQ (resampleSinc (noise (c.n, 3), c.from, c.to).size(), c.expected) << c.n << " " << c.from << " -> " << c.to;
    }
}

TEST (Resampler, matchesAPlainEvaluationOfTheWindowedSinc)
{
    const std::pair<double, double> rates[] = { { 44100, 48000 }, { 48000, 44100 }, { 96000, 48000 }, { 8000, 48000 }, { 48000, 8000 }, { 22050, 44100 } };
    // 300 samples are few enough for the slow reference, yet from 48000 to 8000 the kernel spans
    // about 202 of them, so many outputs also involve a cut-off kernel.
    const auto in = noise (300, 7);
    for (const auto& [from, to] : rates)
    {
        const auto out = resampleSinc (in, from, to);
        const auto ref = reference (in, from, to);
        ASSERT_EQ (out.size(), ref.size()) << from << " -> " << to;
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR (out[i], ref[i], 2.0e-6) << from << " -> " << to << " at " << i;
    }
}

TEST (Resampler, aLongConversionSplitAcrossThreadsMatchesEverywhere)
{
    const auto in = noise (400000, 5);
    const auto out = resampleSinc (in, 44100, 48000);
    ASSERT_EQ (out.size(), 435374u);
    // Visits neighbouring pairs 0, 1, 332, 333, 664 and so on, since evaluating the reference
    // everywhere would be slow. The steps miss the last sample, which is why it is checked on its
    // own.
    for (size_t i = 0; i < out.size(); i += (i % 2 == 0 ? 1 : 331))
        ASSERT_NEAR (out[i], referenceAt (in, 44100, 48000, i), 2.0e-6) << i;
    ASSERT_NEAR (out.back(), referenceAt (in, 44100, 48000, out.size() - 1), 2.0e-6);
}

// The tabulated kernel against the kernel evaluated at every tap, over whole files: late in a
// long file the position the conversion uses drifts from the exact phase, which the table must
// follow too.
TEST (Resampler, theTabulatedKernelStaysWithinOneUlpOfTheDirectOne)
{
    struct Case
    {
        double from, to;
        size_t n;
    };
    // The number of distinct phases is the output rate divided by the common divisor of both
    // rates: 48000 / 300 = 160 for the first pair, 48000 / 8 = 6000 for the last.
    const Case cases[] = {
        { 44100, 48000, 44100 * 30 }, // a 30 s default sample
        { 48000, 44100, 200000 },
        { 96000, 48000, 200000 },
        { 22050, 48000, 100000 },
        { 8000, 44100, 50000 },
        { 192000, 44100, 300000 },
        { 44056, 48000, 400000 }, // 6000 phases
    };
    for (const auto& c : cases)
    {
        const auto in = noise (c.n, 21);
        const auto fast = resampleSinc (in, c.from, c.to);
        const auto direct = resampleSincDirect (in, c.from, c.to);
        ASSERT_EQ (fast.size(), direct.size());
        std::int64_t worst = 0;
        size_t differing = 0;
        for (size_t i = 0; i < fast.size(); ++i)
        {
            const auto apart = ulpsApart (fast[i], direct[i]);
            worst = std::max (worst, apart);
            differing += apart != 0;
        }
        EXPECT_LE (worst, 1) << c.from << " -> " << c.to;
        // Even differences of one ulp may occur in fewer than 2% of the samples.
        EXPECT_LT (differing, fast.size() / 50) << c.from << " -> " << c.to;
    }

    // Tones and the edges of short inputs, where taps fall outside the input.
    for (const size_t n : { 1, 2, 5, 40, 333 })
    {
        const auto in = tone (n, 1000, 44100);
        const auto fast = resampleSinc (in, 44100, 48000);
        const auto direct = resampleSincDirect (in, 44100, 48000);
        ASSERT_EQ (fast.size(), direct.size());
        for (size_t i = 0; i < fast.size(); ++i)
            ASSERT_LE (ulpsApart (fast[i], direct[i]), 1) << n << " at " << i;
    }
}

TEST (Resampler, stereoConversionEqualsTwoMonoConversions)
{
    // Different seeds make swapped or mixed channels show up.
    const auto l = noise (100000, 11), r = noise (100000, 12);
    std::vector<float> outL, outR;
    resampleSincStereo (l, r, 44100, 48000, outL, outR);
    EXPECT_EQ (outL, resampleSinc (l, 44100, 48000));
    EXPECT_EQ (outR, resampleSinc (r, 44100, 48000));
}

TEST (Resampler, keepsTheBandAndRejectsWhatWouldAlias)
{
    struct Case
    {
        const char* name;
        double from, to, frequency;
        double minGain, maxGain;
    };
    // The cutoff is 0.95 of the lower Nyquist frequency: half amplitude there.
    const Case cases[] = {
        { "1 kHz up", 44100, 48000, 1000, 0.9999, 1.0001 },
        { "15 kHz up", 44100, 48000, 15000, 0.999, 1.001 },
        { "1 kHz down", 96000, 48000, 1000, 0.9999, 1.0001 },
        { "18 kHz down", 96000, 48000, 18000, 0.999, 1.001 },
        { "cutoff up (20947.5 Hz)", 44100, 48000, 0.95 * 22050, 0.45, 0.55 },
        { "cutoff down (22800 Hz, g = 0.475)", 96000, 48000, 0.95 * 24000, 0.45, 0.55 },
    };
    for (const auto& c : cases)
    {
        const auto out = resampleSinc (tone (9600, c.frequency, c.from), c.from, c.to);
        // The margin counts output samples. The kernel reaches only about 18 of them to each side
        // in these cases, so 200 is ample.
        const double gain = amplitudeAt (out, c.frequency, c.to, 200);
        EXPECT_GT (gain, c.minGain) << c.name;
        EXPECT_LT (gain, c.maxGain) << c.name;
    }

    // 30 kHz at 96 kHz has no place at 48 kHz: it would fold to 18 kHz.
    const auto folded = resampleSinc (tone (9600, 30000, 96000), 96000, 48000);
    // Unfiltered, the folded tone would have an rms of about 0.707, so the limit asks for some 57
    // dB of rejection.
    EXPECT_LT (rms (folded, 200), 1.0e-3);
}

} // namespace zb::test
