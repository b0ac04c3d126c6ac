/*
 * Sums up to seven detuned copies of one waveform into a stereo pair. The update call works out
 * each copy's phase increment and pan gains from the note and parameters, and process only reads
 * them while advancing the phases. Until the first update the copy count is zero and the output is
 * silent. Reset and note-on restart the phases but keep the increments and gains.
 */
#include "math/Math.h"
#include "nodes/LevelGain.h"
#include "nodes/Node.h"
#include "nodes/NodeKinds.h"

#include <algorithm>
#include <cmath>

namespace zb
{
namespace
{
    // Parameter indices in the node reference.
    enum OscParam
    {
        wave,
        octave,
        semi,
        fine,
        pitchParam,
        keytrack,
        unison,
        detune,
        spread,
        pw,
        level
    };

    constexpr int maxUnison = 7;
    constexpr double twoPi = 6.283185307179586;
    constexpr double ln2 = 0.6931471805599453;

    double frac (double x) { return x - std::floor (x); }

    // PolyBLEP correction of a unit step at phase 0, for a phase t advancing by dt per sample.
    double blep (double t, double dt)
    {
        // Just after the jump the value rises from -1 at t = 0 to 0 at t = dt; just before it,
        // from 0 to 1. The two windows must not overlap, so dt has to stay below 0.5, which the
        // cap in update ensures. A dt of 0 reaches neither division.
        if (t < dt)
            return 2.0 * t / dt - (t / dt) * (t / dt) - 1.0;
        if (t > 1.0 - dt)
            return ((t - 1.0) / dt) * ((t - 1.0) / dt) + 2.0 * (t - 1.0) / dt + 1.0;
        return 0.0;
    }

    /** Band-limited oscillator with up to seven unison voices spread across the stereo field. */
    class Osc final : public Node
    {
    public:
        void reset() override { restartPhases(); }
        void noteOn() override { restartPhases(); }

        void update (const Transport&) override
        {
            voices = std::clamp ((int) params[unison].value, 1, maxUnison);
            const double note = voice != nullptr ? (double) voice->pitch[updateIndex] : 60.0;
            // Key tracking scales the distance from note 60: at 50 percent note 72 counts as 66,
            // and at 0 every note plays as 60. The offsets are added afterwards, in semitones, and
            // are not scaled.
            const double centre = (params[keytrack].value / 100.0 * (note - 60.0) + 60.0)
                                  + (int) params[octave].value * 12 + (int) params[semi].value
                                  + params[fine].value / 100.0 + params[pitchParam].value;
            // Dividing by the root of the count keeps the power of unrelated copies roughly
            // constant. The root of 2 offsets the centre pan gain of 0.707, so a single copy
            // reaches each channel at gain 1.
            const double norm = std::sqrt (2.0) / std::sqrt ((double) voices);
            for (int i = 0; i < voices; ++i)
            {
                // Spreads the copies evenly from -1 to 1, three of them at -1, 0 and 1. The case
                // of one copy avoids dividing by zero.
                const double b = voices == 1 ? 0.0 : 2.0 * i / (voices - 1) - 1.0;
                const double frequency = 440.0 * math::exp ((params[detune].value / 100.0 * b + centre - 69.0) / 12.0 * ln2);
                increment[i] = std::min (0.45, frequency / sampleRate);
                const double pan = std::clamp (params[spread].value / 100.0 * b, -1.0, 1.0);
                // Maps pan -1 to 1 onto 0 to a quarter turn, so the squares of the cosine and sine
                // gains add up to the same power at each position.
                const double angle = (pan + 1.0) * 0.7853981633974483;
                gainLeft[i] = math::cos (angle) * norm;
                gainRight[i] = math::sin (angle) * norm;
            }
        }

        void process (int start, int count) override
        {
            const int shape = (int) params[wave].value;
            const double width = params[pw].value / 100.0;
            const float* levelDb = params[level].samples;
            auto& out = outputs[0].current;
            for (int j = start; j < start + count; ++j)
            {
                double left = 0.0, right = 0.0;
                for (int i = 0; i < voices; ++i)
                {
                    const double t = phase[i];
                    const double dt = increment[i];
                    double v;
                    switch (shape)
                    {
                        case 0:
                            v = math::sin (twoPi * t);
                            break;
                        case 1:
                            v = 2.0 * t - 1.0 - blep (t, dt);
                            break;
                        case 2:
                            // The square jumps twice per cycle. The second correction measures
                            // phase from the falling edge at the pulse width and is subtracted
                            // because that jump goes down.
                            v = (t < width ? 1.0 : -1.0) + blep (t, dt) - blep (frac (t - width + 1.0), dt);
                            break;
                        default:
                            v = 1.0 - 4.0 * std::fabs (t - 0.5);
                            break;
                    }
                    phase[i] = frac (t + dt);
                    left += v * gainLeft[i];
                    right += v * gainRight[i];
                }
                const double gain = levelGain (levelDb[j]);
                out[0][j] = (float) (gain * left);
                out[1][j] = (float) (gain * right);
            }
        }

    private:
        void restartPhases()
        {
            phase[0] = 0.0;
            // Golden-ratio steps scatter the other copies, at 0.618, 0.236, 0.854 and so on, so
            // they do not start in phase and pile up into one peak.
            for (int i = 1; i < maxUnison; ++i)
                phase[i] = frac (i * 0.6180339887498949);
        }

        double phase[maxUnison] {};
        double increment[maxUnison] {};
        double gainLeft[maxUnison] {};
        double gainRight[maxUnison] {};
        int voices = 0;
        LevelGain levelGain;
    };
} // namespace

std::unique_ptr<Node> makeOscNode() { return std::make_unique<Osc>(); }

} // namespace zb
