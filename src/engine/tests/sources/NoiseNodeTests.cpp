/*
 * White, pink and dust noise are checked in two ways. The exact tests rebuild the seeded generator
 * and demand the same samples from the node, which pins down both the seeding and the number of
 * generator steps per sample. The statistical tests render seconds of audio and check
 * distribution, spectrum and firing rate within tolerances; fixed seeds keep their results
 * repeatable. Seeds are set before the node starts, and a note sequence number is picked up at
 * note-on.
 */
#include "NodeHarness.h"
#include "math/Math.h"

#include <cmath>
#include <complex>

namespace zb::test
{
namespace
{
    NodeHarness noise (int type, int seed, double rate = 48000.0)
    {
        NodeHarness h ("noise@1");
        // Level 0 leaves the signal unscaled, so the output can be compared directly with raw
        // generator values.
        h.set ("type", type).set ("seed", seed).set ("level", 0);
        h.start (rate);
        return h;
    }

    // The generator state of one channel as seeding defines it.
    std::uint32_t seeded (int seed, int note, int channel)
    {
        // Doubling the seed leaves room for the channel number: seed 1 gives 3 and 4 for left and
        // right, seed 2 gives 5 and 6. Without it, one seed's right channel would repeat the next
        // seed's left. Unsigned arithmetic makes wrapping well defined.
        std::uint32_t s = math::seedHash (2u * (std::uint32_t) seed + 7919u * (std::uint32_t) note + (std::uint32_t) channel + 1u);
        math::xorshift (s);
        math::xorshift (s);
        return s;
    }

    // Mean power around a frequency, from an averaged periodogram of 4096-sample Hann windows.
    double bandPower (const std::vector<float>& v, double frequency, double rate)
    {
        const int n = 4096;
        // Bins are 48000 / 4096 = 11.7 Hz apart at 48 kHz, so 1000 Hz falls in bin 85.
        const int bin = (int) std::lround (frequency * n / rate);
        double total = 0.0;
        int segments = 0;
        // Windows do not overlap and a short remainder is dropped. The input must hold at least
        // one full window, or the final division has no segments. The seven bins around the centre
        // are summed to steady the estimate; the result is unscaled and useful only in ratios.
        for (size_t at = 0; at + n <= v.size(); at += n, ++segments)
            for (int k = bin - 3; k <= bin + 3; ++k)
            {
                std::complex<double> sum;
                for (int i = 0; i < n; ++i)
                {
                    const double w = 0.5 - 0.5 * std::cos (2.0 * M_PI * i / n);
                    sum += w * (double) v[at + (size_t) i] * std::polar (1.0, -2.0 * M_PI * k * i / n);
                }
                total += std::norm (sum);
            }
        return total / segments;
    }
} // namespace

TEST (NoiseNode, everyTypeFollowsTheSeededGeneratorExactly)
{
    struct Case
    {
        int seed, note;
        bool viaNoteOn;
    };
    // Cases without a note-on keep note 0, since the number is set after the node has started and
    // only a note-on seeds from it.
    const Case cases[] = { { 1, 0, false }, { 0, 0, false }, { 65535, 0, false }, { 1, 5, true }, { 42, 100000, true } };
    for (const auto& c : cases)
    {
        // White: one step per sample.
        auto white = noise (0, c.seed);
        white.voice.noteSequence = c.note;
        if (c.viaNoteOn)
            white.noteOn();
        const auto w = white.render (256);
        for (int ch = 0; ch < 2; ++ch)
        {
            std::uint32_t s = seeded (c.seed, c.note, ch);
            const auto& out = ch == 0 ? w.left : w.right;
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_EQ (out[i], math::randomBipolar (math::xorshift (s))) << "seed " << c.seed << " note " << c.note << " at " << i;
        }

        // Pink: the economy filter over the same white sequence.
        auto pink = noise (1, c.seed);
        pink.voice.noteSequence = c.note;
        if (c.viaNoteOn)
            pink.noteOn();
        const auto p = pink.render (256);
        {
            std::uint32_t s = seeded (c.seed, c.note, 1);
            double b0 = 0, b1 = 0, b2 = 0;
            for (size_t i = 0; i < p.right.size(); ++i)
            {
                const double x = math::randomBipolar (math::xorshift (s));
                b0 = 0.99765 * b0 + 0.099046 * x;
                b1 = 0.963 * b1 + 0.2965164 * x;
                b2 = 0.57 * b2 + 1.0526913 * x;
                // Exact equality holds only if the filter runs in double precision, in this order
                // of operations, and is narrowed to float at the very end.
                ASSERT_EQ (p.right[i], (float) ((b0 + b1 + b2 + 0.1848 * x) * 0.2)) << "pink at " << i;
            }
        }

        // Dust at probability 1 (2000 Hz at a 1000 Hz rate) takes a new value from every second step.
        auto dust = noise (2, c.seed, 1000.0);
        dust.set ("density", 2000);
        dust.voice.noteSequence = c.note;
        if (c.viaNoteOn)
            dust.noteOn();
        const auto d = dust.render (256);
        std::uint32_t s = seeded (c.seed, c.note, 0);
        for (size_t i = 0; i < d.left.size(); ++i)
        {
            // The first step decides whether dust fires and the second supplies its value. At
            // probability 1 each sample fires, so the deciding step can be discarded.
            math::xorshift (s);
            ASSERT_EQ (d.left[i], math::randomBipolar (math::xorshift (s))) << "dust at " << i;
        }
    }
}

TEST (NoiseNode, theSameSeedAndNoteRepeatAndEverythingElseDiffers)
{
    auto render = [] (int type, int seed, int note)
    {
        auto h = noise (type, seed);
        h.voice.noteSequence = note;
        h.noteOn();
        return h.render (512);
    };
    for (int type : { 0, 1, 2 })
    {
        const auto a = render (type, 7, 3);
        EXPECT_EQ (a.left, render (type, 7, 3).left) << type;
        // Left and right are seeded apart, so the noise is not mono.
        EXPECT_NE (a.left, a.right) << type;
        EXPECT_NE (a.left, render (type, 8, 3).left) << type;
        EXPECT_NE (a.left, render (type, 7, 4).left) << type;
    }
}

TEST (NoiseNode, whiteIsUniformAndUncorrelated)
{
    auto h = noise (0, 1);
    const auto r = h.render (96000);
    double sum = 0, squares = 0, lag = 0;
    for (size_t i = 0; i < r.left.size(); ++i)
    {
        ASSERT_GE (r.left[i], -1.0f);
        ASSERT_LT (r.left[i], 1.0f);
        sum += r.left[i];
        squares += (double) r.left[i] * r.left[i];
        if (i > 0)
            lag += (double) r.left[i] * r.left[i - 1];
    }
    const double n = (double) r.left.size();
    EXPECT_NEAR (sum / n, 0.0, 0.01);
    // A uniform value between -1 and 1 has a mean square of 1/3.
    EXPECT_NEAR (squares / n, 1.0 / 3.0, 0.01);
    // Dividing by the sum of squares turns the lag-1 sum into a correlation, which should be near
    // 0 for white noise.
    EXPECT_NEAR (lag / squares, 0.0, 0.02);
}

TEST (NoiseNode, pinkFollowsTheEconomyFilterSpectrum)
{
    auto h = noise (1, 3);
    // Eight seconds hold 93 full windows, enough averaging for the 0.8 dB tolerance.
    const auto r = h.render (48000 * 8);
    // The filter's own response, evaluated independently: three one-poles and a direct path.
    auto response = [] (double f)
    {
        // This is the one-sample delay at frequency f, the z^-1 of the filter formula.
        const auto z = std::polar (1.0, -2.0 * M_PI * f / 48000.0);
        const auto H = 0.2 * (0.099046 / (1.0 - 0.99765 * z) + 0.2965164 / (1.0 - 0.963 * z) + 1.0526913 / (1.0 - 0.57 * z) + 0.1848);
        return std::norm (H);
    };
    const double frequencies[] = { 250, 500, 1000, 2000, 4000, 8000 };
    const double base = bandPower (r.left, frequencies[0], 48000);
    for (size_t i = 1; i < std::size (frequencies); ++i)
    {
        // Both sides are taken relative to 250 Hz, so the unscaled band power and the noise level
        // cancel out.
        const double measured = 10.0 * std::log10 (bandPower (r.left, frequencies[i], 48000) / base);
        EXPECT_NEAR (measured, 10.0 * std::log10 (response (frequencies[i]) / response (frequencies[0])), 0.8) << frequencies[i] << " Hz";
    }
    // About -3 dB per octave overall: -12 dB over the four octaves from 250 Hz to 4 kHz.
    EXPECT_NEAR (10.0 * std::log10 (response (4000) / response (250)), -12.0, 0.1);
}

TEST (NoiseNode, dustFiresAtItsDensityAndDecaysIn07ms)
{
    auto h = noise (2, 9);
    h.set ("density", 100);
    const auto r = h.render (48000 * 10);
    const double decay = std::exp (-1.0 / (48000.0 * 0.0007));
    int fires = 0;
    for (size_t i = 1; i < r.left.size(); ++i)
    {
        const double expected = r.left[i - 1] * decay;
        // Between fires each sample is the previous one times the decay, about 0.9707. A larger
        // deviation than float rounding explains means that a new impulse has replaced the tail.
        if (std::fabs (r.left[i] - expected) > 1.0e-6 + 1.0e-5 * std::fabs (expected))
            ++fires;
    }
    // 100 fires per second for 10 seconds gives 1000; the tolerance is about three sigma.
    EXPECT_NEAR (fires, 1000, 100); // Poisson: sigma about 32
}

} // namespace zb::test
