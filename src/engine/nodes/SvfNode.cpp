/*
 * A stereo state-variable filter whose low-pass, high-pass, band-pass and notch outputs come from
 * one structure. update turns cutoff, resonance and key tracking into the coefficients h1, h2, h3
 * and k, and process runs both channels with them, so update must come first. The two integrator
 * states per channel carry over between calls until reset.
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

    // Parameter and mode indices in the node reference's order.
    enum Param
    {
        mode,
        cutoff,
        res,
        keytrack
    };

    enum Mode
    {
        lowPass,
        highPass,
        bandPass,
        notch
    };

    // Topology-preserving (trapezoidal) state-variable filter: the analogue response survives
    // fast cutoff modulation without the zipper and blow-up of a direct-form biquad.
    class Svf final : public Node
    {
    public:
        void reset() override
        {
            for (auto& s : ic1)
                s = 0.0;
            for (auto& s : ic2)
                s = 0.0;
        }

        void update (const Transport&) override
        {
            double f = params[cutoff].value;
            const double track = params[keytrack].value;
            // Key tracking applies only inside a voice and is measured from pitch 60: at 100
            // percent, pitch 72 gives 2 to the power 1 and doubles the cutoff.
            if (voice != nullptr && track > 0.0)
                f *= math::pow (2.0, ((double) voice->pitch[updateIndex] - 60.0) * track / 100.0 / 12.0);
            // g below is tan(w), which grows without bound as f nears half the sample rate; the
            // upper limit holds it to about 6.3.
            f = std::fmin (std::fmax (f, 10.0), 0.45 * sampleRate);

            const double w = pi * f / sampleRate;
            const double g = math::sin (w) / math::cos (w);
            const double r = std::fmin (std::fmax ((double) params[res].value, 0.0), 100.0) * 0.98 / 100.0;
            // Damping runs from sqrt(2), a Butterworth response, at res 0 down to about 0.028 at
            // res 100. The 0.98 keeps it above zero, so ringing still decays.
            k = (1.0 - r) * std::sqrt (2.0);
            h1 = 1.0 / (1.0 + g * (g + k));
            h2 = g * h1;
            h3 = g * h2;
        }

        void process (int start, int count) override
        {
            const int m = (int) params[mode].value;
            for (int ch = 0; ch < 2; ++ch)
            {
                const float* in = inputs[0].buffer[ch];
                float* out = outputs[0].current[ch];
                double s1 = ic1[ch], s2 = ic2[ch];
                for (int i = start; i < start + count; ++i)
                {
                    const double x = in[i];
                    const double e = x - s2;
                    const double band = h1 * s1 + h2 * e;
                    const double low = s2 + h2 * s1 + h3 * e;
                    double y;
                    switch (m)
                    {
                        case highPass:
                            y = x - k * band - low;
                            break;
                        case bandPass:
                            y = band;
                            break;
                        case notch:
                            y = x - k * band;
                            break;
                        // Low pass, and also the result for a mode value outside the enum.
                        default:
                            y = low;
                            break;
                    }
                    out[i] = (float) y;
                    // Trapezoidal integrator step: band and low must both be computed from the old
                    // states before either state changes.
                    s1 = 2.0 * band - s1;
                    s2 = 2.0 * low - s2;
                }
                // Tiny states are flushed once per call and not per sample, which keeps the test
                // out of the inner loop.
                ic1[ch] = std::fabs (s1) < 1e-30 ? 0.0 : s1;
                ic2[ch] = std::fabs (s2) < 1e-30 ? 0.0 : s2;
            }
        }

    private:
        double ic1[2] {}, ic2[2] {};
        double h1 = 0.0, h2 = 0.0, h3 = 0.0, k = 0.0;
    };
} // namespace

std::unique_ptr<Node> makeSvfNode() { return std::make_unique<Svf>(); }
} // namespace zb
