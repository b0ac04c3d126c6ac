/*
 * Widens or narrows a stereo signal, then pans it. process splits each sample into mid and side,
 * scales the side by the width and applies the gains that panGains derives from the pan; no state
 * is kept between calls.
 */
#include "math/Math.h"
#include "nodes/Node.h"
#include "nodes/NodeKinds.h"

#include <cmath>

namespace zb
{
namespace
{
    constexpr double quarterPi = 0.7853981633974483;
    constexpr double sqrt2 = 1.4142135623730951;

    enum Param
    {
        width,
        pan
    };

    // Mid/side width, then a constant-power pan normalised to unity gain at the centre.
    class Width final : public Node
    {
    public:
        void process (int start, int count) override
        {
            // Width 0 folds to mono, 100 leaves the image unchanged, and larger values are not
            // capped.
            const double w = std::fmax ((double) params[width].value, 0.0) / 100.0;
            const float* panning = params[pan].samples;
            const float* inL = inputs[0].buffer[0];
            const float* inR = inputs[0].buffer[1];
            // The pan is mostly steady across a chunk: compute its gains only when it changes.
            float lastPan = panning[start];
            double leftGain = 0.0, rightGain = 0.0;
            panGains (lastPan, leftGain, rightGain);
            for (int i = start; i < start + count; ++i)
            {
                if (panning[i] != lastPan)
                {
                    lastPan = panning[i];
                    panGains (lastPan, leftGain, rightGain);
                }
                const double mid = ((double) inL[i] + (double) inR[i]) / 2.0;
                const double side = ((double) inL[i] - (double) inR[i]) / 2.0 * w;
                outputs[0].current[0][i] = (float) (leftGain * (mid + side) * sqrt2);
                outputs[0].current[1][i] = (float) (rightGain * (mid - side) * sqrt2);
            }
        }

    private:
        static void panGains (float pan, double& left, double& right)
        {
            const double p = std::fmin (std::fmax ((double) pan, -100.0), 100.0);
            // Maps -100..100 to 0..pi/2, where the squares of cosine and sine add up to one. At
            // pan 0 both are 0.707, which sqrt2 in process lifts to 1; at pan 100 left is 0 and
            // right ends at 1.414.
            const double theta = (p / 100.0 + 1.0) * quarterPi;
            left = math::cos (theta);
            right = math::sin (theta);
        }
    };
} // namespace

std::unique_ptr<Node> makeWidthNode() { return std::make_unique<Width>(); }
} // namespace zb
