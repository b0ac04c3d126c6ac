/*
 * Checks the oscillator node by rendering notes through a harness and comparing the samples with
 * formulas evaluated in double precision. A test sets parameters and a pitch, calls start at 48
 * kHz, then renders; the expected phase is worked out from the frame number or advanced frame by
 * frame. Sines are compared directly, waves with jumps only away from those jumps, and aliasing is
 * measured as power at the folded frequencies. Most renders follow start with no noteOn, so start
 * itself has to leave the phases at their initial values.
 */
#include "NodeHarness.h"

#include <cmath>
#include <complex>

namespace zb::test
{
namespace
{
    constexpr double sr = 48000.0;

    double frac (double x) { return x - std::floor (x); }

    // Largest difference between a channel and sin(2 pi (phase0 + n f / sr)).
    double sineError (const std::vector<float>& v, double frequency, double phase0 = 0.0, double gain = 1.0)
    {
        double worst = 0.0;
        // The phase comes from n instead of a running sum, so rounding does not build up over the
        // render, and frac keeps the argument of the sine within one turn.
        for (size_t n = 0; n < v.size(); ++n)
            worst = std::max (worst, std::fabs (v[n] - gain * std::sin (2.0 * M_PI * frac (phase0 + (double) n * frequency / sr))));
        return worst;
    }

    NodeHarness osc (const char* wave)
    {
        NodeHarness h ("osc@1");
        // A name other than the first three selects 3, so "triangle" gets there by elimination,
        // and a misspelled name would too.
        h.set ("wave", std::string (wave) == "sine" ? 0 : std::string (wave) == "saw"  ? 1
                                                      : std::string (wave) == "square" ? 2
                                                                                       : 3);
        return h;
    }

    // Power of the harmonics of f0 that lie above Nyquist and fold back, relative to the
    // fundamental (Hann-windowed DFT at the folded frequencies).
    double foldedPower (const std::vector<float>& v, double f0)
    {
        auto power = [&] (double f)
        {
            std::complex<double> sum;
            for (size_t i = 0; i < v.size(); ++i)
            {
                // The window tapers both ends to zero so that the strong fundamental leaks little
                // into the folded frequencies, which need not complete whole cycles in the block.
                // Its scale cancels in the final ratio.
                const double w = 0.5 - 0.5 * std::cos (2.0 * M_PI * (double) i / (double) v.size());
                sum += w * (double) v[i] * std::polar (1.0, -2.0 * M_PI * f * (double) i / sr);
            }
            return std::norm (sum);
        };
        double folded = 0.0;
        for (int k = (int) (sr / 2 / f0) + 1; k < 60; ++k)
        {
            // fmod takes off whole multiples of the sample rate and the upper half is mirrored: a
            // harmonic at 30 kHz is measured at 18 kHz, one at 50 kHz at 2 kHz.
            const double f = std::fmod (k * f0, sr);
            folded += power (f < sr / 2 ? f : sr - f);
        }
        return folded / power (f0);
    }
} // namespace

TEST (OscNode, theBlepCorrectionRemovesMostOfTheAliasing)
{
    const double note = 98.3; // about 2.7 kHz: harmonics from the 9th fold back
    const double f0 = 440.0 * std::pow (2.0, (note - 69.0) / 12.0);
    for (int wave : { 1, 2 })
    {
        NodeHarness h ("osc@1");
        h.set ("wave", wave);
        h.setPitch (note);
        h.start (sr);
        const auto r = h.render (4096);
        // The plain wave has the same length and increment as the render, so both ratios cover the
        // same harmonics and differ only in how the edges are drawn.
        std::vector<float> naive (r.left.size());
        const double dt = f0 / sr;
        for (size_t n = 0; n < naive.size(); ++n)
        {
            const double t = frac ((double) n * dt);
            naive[n] = (float) (wave == 1 ? 2.0 * t - 1.0 : (t < 0.5 ? 1.0 : -1.0));
        }
        const double corrected = foldedPower (r.left, f0), plain = foldedPower (naive, f0);
        // Below -10 dB, the node keeps less than a tenth of the folded power of the plain wave,
        // each taken relative to its own fundamental.
        EXPECT_LT (10.0 * std::log10 (corrected / plain), -10.0) << wave;
    }
}

TEST (OscNode, aSineFollowsTheNoteAndItsPitchOffsets)
{
    struct Case
    {
        const char* name;
        // An octave is 12 semitones, semi and pitch count semitones, fine counts cents, and
        // keytrack is the percentage followed of the distance from note 60. Note 72 at keytrack 50
        // gives 60 + 12 * 0.5 = 66, which is 369.99 Hz.
        double note, octave, semi, fine, pitch, keytrack;
        double frequency;
    };
    const Case cases[] = {
        { "A4", 69, 0, 0, 0, 0, 100, 440.0 },
        { "A3", 57, 0, 0, 0, 0, 100, 220.0 },
        { "octave up from C4", 60, 1, 0, 0, 0, 100, 523.2511306011972 },
        { "fifth up", 69, 0, 7, 0, 0, 100, 659.2551138257398 },
        { "fifty cents up", 69, 0, 0, 50, 0, 100, 452.8929841231365 },
        { "pitch one octave down", 69, 0, 0, 0, -12, 100, 220.0 },
        { "no keytrack stays at C4", 72, 0, 0, 0, 0, 0, 261.6255653005986 },
        { "half keytrack moves half as far", 72, 0, 0, 0, 0, 50, 369.9944227116344 },
    };
    for (const auto& c : cases)
    {
        auto h = osc ("sine");
        h.set ("octave", c.octave).set ("semi", c.semi).set ("fine", c.fine).set ("pitch", c.pitch).set ("keytrack", c.keytrack);
        h.setPitch (c.note);
        h.start (sr);
        const auto r = h.render (4800);
        EXPECT_LT (sineError (r.left, c.frequency), 2.0e-6) << c.name;
        EXPECT_EQ (r.left, r.right) << c.name;
    }
}

TEST (OscNode, aPitchAboveTheLimitRunsAtIncrement045)
{
    auto h = osc ("sine");
    // 127 + 3 * 12 + 48 is note 211, about 1.6 MHz or 33 cycles per frame, far past the limit. The
    // tone expected is 0.45 * 48000 = 21600 Hz.
    h.set ("octave", 3).set ("pitch", 48);
    h.setPitch (127);
    h.start (sr);
    const auto r = h.render (256);
    EXPECT_LT (sineError (r.left, 0.45 * sr), 1.0e-5);
}

TEST (OscNode, blepShapesEqualTheirIdealShapesAwayFromEdgesAndStayBounded)
{
    struct Case
    {
        const char* wave;
        double pw;
        double note;
    };
    const Case cases[] = {
        { "saw", 50, 69 },
        { "saw", 50, 100 },
        { "square", 50, 69 },
        { "square", 20, 81 },
        { "square", 95, 60 },
        { "triangle", 50, 69 },
        { "saw", 50, 200 }, // clamped to increment 0.45
        { "square", 5, 200 },
    };
    for (const auto& c : cases)
    {
        auto h = osc (c.wave);
        h.set ("pw", c.pw);
        h.setPitch (c.note);
        h.start (sr);
        const auto r = h.render (4800);
        // The test clamps the increment as the node must, otherwise its own phase t would run away
        // from the render at note 200.
        const double dt = std::min (0.45, 440.0 * std::pow (2.0, (c.note - 69.0) / 12.0) / sr);
        const double width = c.pw / 100.0;
        double t = 0.0;
        int compared = 0;
        for (size_t n = 0; n < r.left.size(); ++n, t = frac (t + dt))
        {
            const std::string wave = c.wave;
            ASSERT_LE (std::fabs (r.left[n]), 2.0f) << wave << " " << c.note << " at " << n;
            // The correction reaches one frame to either side of an edge, and the extra 1% absorbs
            // rounding in t. At increment 0.45 this leaves only phases from about 0.4545 to
            // 0.5455, so there the bound of 2 is the main check.
            auto nearEdge = [dt] (double x)
            { return x < 1.01 * dt || x > 1.0 - 1.01 * dt; };
            double ideal;
            if (wave == "saw")
            {
                if (nearEdge (t))
                    continue;
                ideal = 2.0 * t - 1.0;
            }
            else if (wave == "square")
            {
                // A square has a second edge at the pulse width. Shifting by width moves that edge
                // to phase 0, and adding 1 keeps the value positive.
                if (nearEdge (t) || nearEdge (frac (t - width + 1.0)))
                    continue;
                ideal = t < width ? 1.0 : -1.0;
            }
            else
                ideal = 1.0 - 4.0 * std::fabs (t - 0.5);
            ++compared;
            ASSERT_NEAR (r.left[n], ideal, 1.0e-5) << wave << " " << c.note << " at " << n;
        }
        // Guards against a loop that skips nearly everything and passes. The saw at note 100 has
        // dt near 0.055 and loses about 11% of 4800 frames, leaving some 4270.
        if (dt < 0.1)
        {
            EXPECT_GT (compared, 4000) << c.wave << " " << c.note;
        }
    }
}

TEST (OscNode, unisonVoicesSpreadAcrossTheFieldWithTheirOwnPhasesAndDetune)
{
    struct Case
    {
        int unison;
        double detune, spread;
    };
    const Case cases[] = { { 1, 0, 100 }, { 2, 0, 100 }, { 3, 100, 50 }, { 7, 30, 0 }, { 7, 0, 100 } };
    for (const auto& c : cases)
    {
        auto h = osc ("sine");
        h.set ("unison", c.unison).set ("detune", c.detune).set ("spread", c.spread);
        h.setPitch (69);
        h.start (sr);
        const auto r = h.render (2400);
        for (size_t n = 0; n < r.left.size(); n += 7)
        {
            double left = 0, right = 0;
            for (int i = 0; i < c.unison; ++i)
            {
                // b runs evenly from -1 to 1 over the voices and scales both detune and pan; a
                // single voice takes 0, which also avoids dividing by zero. With three voices at
                // detune 100 the outer two sit one semitone below and above 440 Hz.
                const double b = c.unison == 1 ? 0.0 : 2.0 * i / (c.unison - 1) - 1.0;
                const double f = 440.0 * std::pow (2.0, c.detune / 100.0 * b / 12.0);
                const double v = std::sin (2.0 * M_PI * frac (frac (i * 0.6180339887498949) + (double) n * f / sr));
                // Maps -1..1 to 0..pi/2, so cosine and sine share out constant power. A lone
                // centred voice gets cos(pi/4) * sqrt(2) = 1 on each side.
                const double angle = (std::clamp (c.spread / 100.0 * b, -1.0, 1.0) + 1.0) * M_PI / 4.0;
                left += v * std::cos (angle) * std::sqrt (2.0 / c.unison);
                right += v * std::sin (angle) * std::sqrt (2.0 / c.unison);
            }
            ASSERT_NEAR (r.left[n], left, 1.0e-5) << c.unison << " voices at " << n;
            ASSERT_NEAR (r.right[n], right, 1.0e-5) << c.unison << " voices at " << n;
        }
    }
}

TEST (OscNode, levelScalesInDecibelsAndIsSilentAtMinus60)
{
    // By the formula -60 dB would be a gain of 0.001, far above the tolerance, so silence there is
    // a separate rule; -59.9 shows that the scale still holds just above it.
    const std::pair<double, double> cases[] = { { 0, 1.0 }, { -6.020599913279624, 0.5 }, { 6, 1.9952623149688795 }, { -59.9, 0.0010115794542598985 }, { -60, 0.0 } };
    for (const auto& [dB, gain] : cases)
    {
        auto h = osc ("sine");
        h.set ("level", dB);
        h.setPitch (69);
        h.start (sr);
        EXPECT_LT (sineError (h.render (480).left, 440.0, 0.0, gain), 2.0e-6 * std::max (1.0, gain)) << dB;
    }
}

TEST (OscNode, everyNoteOnRestartsThePhases)
{
    auto h = osc ("saw");
    h.set ("unison", 5).set ("detune", 20);
    h.setPitch (64);
    h.start (sr);
    const auto first = h.render (320);
    // Moves the voices on to unrelated, detuned phases, so the exact match below can only come
    // from a reset.
    h.render (111);
    h.noteOn();
    const auto again = h.render (320);
    EXPECT_EQ (first.left, again.left);
    EXPECT_EQ (first.right, again.right);
}

} // namespace zb::test
