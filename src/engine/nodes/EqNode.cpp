/*
 * Filters two channels with one second-order section. update derives five coefficients from the
 * parameters, and process applies them to each channel with that channel's own two state values.
 * The coefficients start at zero, so the output stays silent until update has run. Changing
 * parameters replaces the coefficients but keeps the state, so the filter carries on without a
 * restart.
 */
#include "math/Math.h"
#include "nodes/Node.h"
#include "nodes/NodeKinds.h"

#include <cmath>

namespace zb
{
namespace
{
    constexpr double pi = 3.141592653589793;

    // Indexes into params, so the order has to match the order of the node's parameters.
    enum Param
    {
        type,
        freq,
        gain,
        q
    };

    enum Type
    {
        peak,
        lowShelf,
        highShelf
    };

    // One RBJ cookbook band in transposed direct form II.
    class Eq final : public Node
    {
    public:
        void reset() override
        {
            for (int ch = 0; ch < 2; ++ch)
                s1[ch] = s2[ch] = 0.0;
        }

        void update (const Transport&) override
        {
            // Half the gain in decibels, as a linear factor, because the formulas below apply it
            // twice: 12 dB gives a = 1.995, and a peak band reaches a * a = 3.98 at its centre. At
            // 0 dB a is 1, numerator and denominator match, and the signal passes unchanged in all
            // three shapes.
            const double a = math::exp ((double) params[gain].value * 0.5 * 0.11512925464970229);
            // The limits keep w strictly between 0 and pi, where its sine is positive and alpha
            // stays above zero.
            const double f = std::fmin (std::fmax ((double) params[freq].value, 10.0), 0.45 * sampleRate);
            const double w = 2.0 * pi * f / sampleRate;
            const double cosW = math::cos (w);
            // The floor of 0.05 keeps the divisor above zero.
            const double alpha = math::sin (w) / (2.0 * std::fmax ((double) params[q].value, 0.05));
            const double shelf = 2.0 * std::sqrt (a) * alpha;

            double b0, b1, b2, a0, a1, a2;
            switch ((int) params[type].value)
            {
                case lowShelf:
                    b0 = a * ((a + 1.0) - (a - 1.0) * cosW + shelf);
                    b1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * cosW);
                    b2 = a * ((a + 1.0) - (a - 1.0) * cosW - shelf);
                    a0 = (a + 1.0) + (a - 1.0) * cosW + shelf;
                    a1 = -2.0 * ((a - 1.0) + (a + 1.0) * cosW);
                    a2 = (a + 1.0) + (a - 1.0) * cosW - shelf;
                    break;
                case highShelf:
                    b0 = a * ((a + 1.0) + (a - 1.0) * cosW + shelf);
                    b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * cosW);
                    b2 = a * ((a + 1.0) + (a - 1.0) * cosW - shelf);
                    a0 = (a + 1.0) - (a - 1.0) * cosW + shelf;
                    a1 = 2.0 * ((a - 1.0) - (a + 1.0) * cosW);
                    a2 = (a + 1.0) - (a - 1.0) * cosW - shelf;
                    break;
                // A peak band, and also any type value that matches neither shelf.
                default:
                    b0 = 1.0 + alpha * a;
                    b1 = -2.0 * cosW;
                    b2 = 1.0 - alpha * a;
                    a0 = 1.0 + alpha / a;
                    a1 = -2.0 * cosW;
                    a2 = 1.0 - alpha / a;
                    break;
            }
            // Dividing by a0 once here spares process a division per sample.
            p0 = b0 / a0;
            p1 = b1 / a0;
            p2 = b2 / a0;
            q1 = a1 / a0;
            q2 = a2 / a0;
        }

        void process (int start, int count) override
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                const float* in = inputs[0].buffer[ch];
                float* out = outputs[0].current[ch];
                // The state is worked on in locals and stored back after the block, so the next
                // block continues seamlessly.
                double z1 = s1[ch], z2 = s2[ch];
                for (int i = start; i < start + count; ++i)
                {
                    const double x = in[i];
                    const double y = p0 * x + z1;
                    // Needs the old z2, so it must come before the line that overwrites it.
                    z1 = p1 * x - q1 * y + z2;
                    z2 = p2 * x - q2 * y;
                    out[i] = (float) y;
                }
                // Flushing once per block is enough to stop a decaying tail from lingering in slow
                // denormal numbers.
                s1[ch] = std::fabs (z1) < 1e-30 ? 0.0 : z1;
                s2[ch] = std::fabs (z2) < 1e-30 ? 0.0 : z2;
            }
        }

    private:
        double s1[2] {}, s2[2] {};
        double p0 = 0.0, p1 = 0.0, p2 = 0.0, q1 = 0.0, q2 = 0.0;
    };
} // namespace

std::unique_ptr<Node> makeEqNode() { return std::make_unique<Eq>(); }
} // namespace zb
