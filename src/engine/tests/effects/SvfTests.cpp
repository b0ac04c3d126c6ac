/*
 * Checks an "svf@1" filter node by its impulse response. Magnitudes are compared with an
 * independently computed biquad, and keytracking is compared with a second rig whose cutoff is set
 * directly to the expected value. Two further tests look at the filter's state: reset must silence
 * it, and a decaying response must end in exact zeros.
 */
#include "NodeRig.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace fx;

namespace
{
/** A biquad from the RBJ audio-EQ cookbook formulas, as an independent reference. */
struct Biquad
{
    // Kept unnormalised; magnitude() divides by the full denominator, so a0 need not be 1.
    double b0, b1, b2, a0, a1, a2;

    // A mode other than "lp", "hp" or "bp" falls through to the notch. At 0 Hz the low-pass has
    // numerator and denominator both equal to 2 - 2c, so its gain is 1.
    static Biquad cookbook (const std::string& mode, double f0, double q, double sampleRate)
    {
        const double w0 = 2.0 * pi * f0 / sampleRate;
        const double c = std::cos (w0), alpha = std::sin (w0) / (2.0 * q);
        if (mode == "lp")
            return { (1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha };
        if (mode == "hp")
            return { (1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha };
        if (mode == "bp") // constant skirt gain: peak gain Q
            return { std::sin (w0) / 2, 0, -std::sin (w0) / 2, 1 + alpha, -2 * c, 1 - alpha };
        return { 1, -2 * c, 1, 1 + alpha, -2 * c, 1 - alpha }; // notch
    }

    // Evaluates the transfer function on the unit circle, with z1 standing for one sample of delay
    // at frequency f.
    double magnitude (double f, double sampleRate) const
    {
        const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * f / sampleRate);
        return std::abs ((b0 + b1 * z1 + b2 * z1 * z1) / (a0 + a1 * z1 + a2 * z1 * z1));
    }
};

Settings svf (const std::string& mode, double cutoff, double res, double keytrack = 0.0)
{
    // The position in this list is the mode number sent to the node, so the order must match the
    // node's: "lp" is 0 and "notch" is 3. An unknown name would give 4.
    static const std::vector<std::string> modes { "lp", "hp", "bp", "notch" };
    const double m = (double) (std::find (modes.begin(), modes.end(), mode) - modes.begin());
    return { { "mode", m }, { "cutoff", cutoff }, { "res", res }, { "keytrack", keytrack } };
}

// Needs a rig that is fresh or reset, since ringing from earlier input would be added to the
// response.
std::vector<float> impulseResponse (NodeRig& rig, size_t length) { return rig.render (impulse (length)).left; }
} // namespace

struct SvfCase
{
    std::string mode;
    double cutoff, res, sampleRate;
};

class SvfMatchesCookbookBiquad : public ::testing::TestWithParam<SvfCase>
{
};

TEST_P (SvfMatchesCookbookBiquad, MagnitudeAtSeveralFrequencies)
{
    const auto& c = GetParam();
    NodeRig rig ("svf@1", svf (c.mode, c.cutoff, c.res), c.sampleRate);
    // 32768 samples give even the resonant cases time to ring out, so that cutting the response
    // short does not disturb the magnitudes.
    const auto h = impulseResponse (rig, 1 << 15);

    // Resonance 0 is Butterworth (k = sqrt 2); 100 leaves 2 % of the damping. Q = 1/k.
    const double k = (1.0 - c.res * 0.98 / 100.0) * std::sqrt (2.0);
    // At resonance 90, k = (1 - 0.882) * 1.4142 = 0.167, so Q is about 6; at resonance 0, Q is
    // 0.707.
    const auto reference = Biquad::cookbook (c.mode, c.cutoff, 1.0 / k, c.sampleRate);

    for (double ratio : { 0.1, 0.5, 0.9, 1.0, 1.1, 2.0, 5.0 })
    {
        const double f = c.cutoff * ratio;
        // Skips points close to or above Nyquist. For 8000 Hz at 44.1 kHz the ratio 5 gives 40000
        // Hz, over the limit of 21609, while ratio 2 is still tested.
        if (f >= 0.49 * c.sampleRate)
            continue;
        const double expected = reference.magnitude (f, c.sampleRate);
        const double measured = std::abs (responseAt (h, f, c.sampleRate));
        // The tolerance is absolute up to a gain of 1 and relative above it, so resonant peaks are
        // not held to a tighter relative error.
        EXPECT_NEAR (measured, expected, 1e-4 * std::max (1.0, expected)) << c.mode << " at " << f << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P (Modes,
                          SvfMatchesCookbookBiquad,
                          ::testing::Values (SvfCase { "lp", 1000, 0, 48000 },
                                             SvfCase { "lp", 1000, 90, 48000 },
                                             SvfCase { "lp", 8000, 50, 44100 },
                                             SvfCase { "hp", 500, 0, 48000 },
                                             SvfCase { "hp", 2000, 70, 96000 },
                                             SvfCase { "bp", 1000, 0, 48000 },
                                             SvfCase { "bp", 3000, 95, 48000 },
                                             SvfCase { "notch", 1000, 0, 48000 },
                                             SvfCase { "notch", 250, 60, 44100 }));

struct KeytrackCase
{
    const char* name;
    double cutoff, keytrack;
    bool inVoice;
    float note;
    // The cutoff given to the reference rig, which has no keytracking.
    double effectiveCutoff;
};

class SvfKeytrack : public ::testing::TestWithParam<KeytrackCase>
{
};

TEST_P (SvfKeytrack, MovesOrHoldsTheCutoff)
{
    const auto& c = GetParam();
    NodeRig rig ("svf@1", svf ("lp", c.cutoff, 20, c.keytrack));
    // Without this call the rig plays no note and the case's note value is unused.
    if (c.inVoice)
        rig.inVoice (c.note);
    NodeRig reference ("svf@1", svf ("lp", c.effectiveCutoff, 20));

    const auto h = impulseResponse (rig, 4096);
    const auto expected = impulseResponse (reference, 4096);
    for (size_t n = 0; n < h.size(); ++n)
        ASSERT_NEAR (h[n], expected[n], 1e-6) << c.name << " sample " << n;
}

// Expected cutoff is cutoff * 2^((note - 60) / 12 * keytrack / 100), then limited. Note 36 would
// move 20 Hz to 5 Hz and is held at 10; note 84 would move 16000 Hz to 64000 Hz and is held at
// 0.45 * 48000 = 21600.
INSTANTIATE_TEST_SUITE_P (Cases,
                          SvfKeytrack,
                          ::testing::Values (KeytrackCase { "main section ignores keytrack", 1000, 100, false, 72, 1000 },
                                             KeytrackCase { "note 72 at 100 % doubles", 1000, 100, true, 72, 2000 },
                                             KeytrackCase { "note 48 at 100 % halves", 1000, 100, true, 48, 500 },
                                             KeytrackCase { "note 72 at 50 % moves half an octave", 1000, 50, true, 72, 1000 * std::sqrt (2.0) },
                                             KeytrackCase { "held at 10 Hz below", 20, 100, true, 36, 10 },
                                             KeytrackCase { "held at 0.45 x rate above", 16000, 100, true, 84, 21600 }),
                          [] (const auto& info)
                          { return caseName (info.param.name); });

TEST (Svf, ResetClearsTheIntegrators)
{
    NodeRig rig ("svf@1", svf ("lp", 500, 80));
    rig.render (sine (300, 48000, 960));
    rig.get().reset();
    // With silent input, anything non-zero here could only be ringing left over from the sine.
    const auto out = rig.render (Stereo (64));
    for (float v : out.left)
        EXPECT_EQ (v, 0.0f);
}

// The ideal response shrinks below the smallest normal float after roughly 0.02 s, so by the end
// of these 48000 samples the output has to be exactly zero, not merely tiny.
TEST (Svf, DecayingStatesReachExactZeroInsteadOfDenormals)
{
    NodeRig rig ("svf@1", svf ("bp", 1000, 0));
    Stereo in = impulse (48000);
    const auto out = rig.render (in);
    for (size_t n = out.size() - 32; n < out.size(); ++n)
        EXPECT_EQ (out.left[n], 0.0f);
}
