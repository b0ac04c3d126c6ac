/*
 * Measures the eq@1 node against the theory of its filters. An impulse goes through a NodeRig,
 * responseAt turns the result into the gain at one frequency, and that gain is compared in
 * decibels with a reference computed here or with a fixed value. The remaining tests compare whole
 * outputs to pin down the edges: zero gain, very low Q and frequencies beyond Nyquist. The rig
 * passes settings on unclamped, so the limits seen in those tests are the node's own.
 */
#include "NodeRig.h"

#include <gtest/gtest.h>

using namespace fx;

namespace
{
// Passed to the node as the number of its type parameter, so the order here has to match the
// node's choices.
enum Type
{
    peak,
    lowShelf,
    highShelf
};

/** The cookbook's analogue prototypes H(s), s normalised to the band's frequency. */
std::complex<double> analogue (int type, std::complex<double> s, double gainDb, double q)
{
    // The square root of the linear gain, since each prototype reaches a * a where its band is
    // full. For 12 dB, a is 1.995 and a * a is 3.98, which is 12 dB again.
    const double a = std::pow (10.0, gainDb / 40.0);
    const double sa = std::sqrt (a);
    switch (type)
    {
        // At s = 0 this is a * a, the full gain; for large s it tends to a / a = 1.
        case lowShelf:
            return a * (s * s + sa / q * s + a) / (a * s * s + sa / q * s + 1.0);
        // The mirror image of the low shelf: 1 at s = 0 and a * a for large s.
        case highShelf:
            return a * (a * s * s + sa / q * s + 1.0) / (s * s + sa / q * s + a);
        // At s = j the squares cancel the ones, leaving (a / q) / (1 / (a * q)) = a * a. Far from
        // the centre on both sides the gain returns to 1.
        default:
            return (s * s + s * (a / q) + 1.0) / (s * s + s / (a * q) + 1.0);
    }
}

/** The digital band is the bilinear transform of the prototype, prewarped at f0. */
double referenceMagnitude (int type, double f, double f0, double gainDb, double q, double sampleRate)
{
    // The ratio is exactly 1 at f = f0, so the band's own frequency maps to the prototype's. It
    // holds only below Nyquist, where the tangent has its pole.
    const double s = std::tan (pi * f / sampleRate) / std::tan (pi * f0 / sampleRate);
    return std::abs (analogue (type, { 0.0, s }, gainDb, q));
}

Settings eq (int type, double freq, double gain, double q) { return { { "type", type }, { "freq", freq }, { "gain", gain }, { "q", q } }; }
} // namespace

struct EqCase
{
    const char* name;
    int type;
    double freq, gain, q, sampleRate;
};

class EqMatchesCookbook : public ::testing::TestWithParam<EqCase>
{
};

TEST_P (EqMatchesCookbook, MagnitudeAtSeveralFrequencies)
{
    const auto& c = GetParam();
    NodeRig rig ("eq@1", eq (c.type, c.freq, c.gain, c.q), c.sampleRate);
    // The response must have died away within these 32768 samples, as a cut-off tail would show up
    // as an error in the measured gain.
    const auto h = rig.render (impulse (1 << 15)).left;

    for (double ratio : { 0.01, 0.1, 0.5, 1.0, 2.0, 8.0 })
    {
        const double f = c.freq * ratio;
        // Leaves out points near or above Nyquist: eight times 4000 Hz is 32000 Hz, beyond 0.49 *
        // 48000 = 23520, while eight times 2000 Hz at 44.1 kHz is still measured.
        if (f >= 0.49 * c.sampleRate)
            continue;
        const double expected = referenceMagnitude (c.type, f, c.freq, c.gain, c.q, c.sampleRate);
        const double measured = std::abs (responseAt (h, f, c.sampleRate));
        EXPECT_NEAR (decibels (measured), decibels (expected), 0.001) << c.name << " at " << f << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P (Bands,
                          EqMatchesCookbook,
                          ::testing::Values (EqCase { "peak boost", peak, 1000, 12, 2, 48000 },
                                             EqCase { "peak cut", peak, 3000, -18, 0.5, 44100 },
                                             EqCase { "low shelf boost", lowShelf, 200, 9, 0.707, 48000 },
                                             EqCase { "low shelf cut", lowShelf, 500, -24, 1.5, 96000 },
                                             EqCase { "high shelf boost", highShelf, 4000, 6, 0.707, 48000 },
                                             EqCase { "high shelf cut", highShelf, 2000, -12, 0.3, 44100 }),
                          [] (const auto& info)
                          { return caseName (info.param.name); });

// Expected gains are written out by hand, so these cases do not depend on the formulas in
// analogue.
struct EqPointCase
{
    const char* name;
    int type;
    double gain, frequency, expectedDb;
};

class EqClosedForm : public ::testing::TestWithParam<EqPointCase>
{
};

// Shelves reach their gain far below (low) or above (high) the corner; a peak reaches it at f0.
TEST_P (EqClosedForm, GainWhereTheBandIsFull)
{
    const auto& c = GetParam();
    NodeRig rig ("eq@1", eq (c.type, 1000, c.gain, 0.707));
    const auto h = rig.render (impulse (1 << 16)).left;
    // The tolerance is wider than in the comparison above because a shelf only approaches its
    // final gain: 10 Hz and 20 kHz are far from the 1000 Hz corner but not infinitely far.
    EXPECT_NEAR (decibels (std::abs (responseAt (h, c.frequency, 48000))), c.expectedDb, 0.05) << c.name;
}

INSTANTIATE_TEST_SUITE_P (Points,
                          EqClosedForm,
                          ::testing::Values (EqPointCase { "peak at f0", peak, 10, 1000, 10 },
                                             EqPointCase { "low shelf at 10 Hz", lowShelf, -15, 10, -15 },
                                             EqPointCase { "low shelf at 20 kHz", lowShelf, -15, 20000, 0 },
                                             EqPointCase { "high shelf at 20 kHz", highShelf, 8, 20000, 8 },
                                             EqPointCase { "high shelf at 10 Hz", highShelf, 8, 10, 0 }),
                          [] (const auto& info)
                          { return caseName (info.param.name); });

TEST (Eq, GainZeroPassesTheSignalUnchangedForEveryType)
{
    // With 0 dB, a is 1 and numerator and denominator of each prototype are equal. The test asks
    // for more than a flat response: the samples must come back bit for bit.
    const auto in = sine (1234, 48000, 2048, 0.8);
    for (int type : { peak, lowShelf, highShelf })
    {
        NodeRig rig ("eq@1", eq (type, 700, 0, 3));
        const auto out = rig.render (in);
        for (size_t n = 0; n < in.size(); ++n)
            ASSERT_EQ (out.left[n], in.left[n]) << "type " << type << " sample " << n;
    }
}

TEST (Eq, QBelowTheFloorActsAsTheFloor)
{
    NodeRig tiny ("eq@1", eq (peak, 1000, 12, 0.001));
    NodeRig below ("eq@1", eq (peak, 1000, 12, 0.04));
    NodeRig floor ("eq@1", eq (peak, 1000, 12, 0.05));
    const auto in = impulse (4096);
    // Both values lie under the floor of 0.05, so they must give identical output, not merely
    // similar.
    const auto out = tiny.render (in).left;
    EXPECT_EQ (out, below.render (in).left);
    const auto atFloor = floor.render (in).left;
    // Compared with a tolerance because the rig hands parameters over as float, and 0.05 has no
    // exact binary form.
    for (size_t n = 0; n < out.size(); ++n)
        ASSERT_NEAR (out[n], atFloor[n], 1e-5) << n;
}

TEST (Eq, FrequencyIsHeldBelowNyquist)
{
    // 40000 Hz lies above the Nyquist frequency of 24000 Hz. It has to act exactly like 21600 Hz,
    // which is 0.45 of the sample rate.
    NodeRig above ("eq@1", eq (highShelf, 40000, 6, 1));
    NodeRig limit ("eq@1", eq (highShelf, 0.45 * 48000, 6, 1));
    const auto in = impulse (4096);
    EXPECT_EQ (above.render (in).left, limit.render (in).left);
}
