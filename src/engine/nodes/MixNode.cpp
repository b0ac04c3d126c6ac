/*
 * Blends two stereo inputs sample by sample into one output, with weights taken from a per-sample
 * percentage.
 */
#include "nodes/Node.h"
#include "nodes/NodeKinds.h"

namespace zb
{
namespace
{
    enum Input
    {
        dry,
        wet
    };

    // Linear dry/wet crossfade of two stereo inputs.
    class Mix final : public Node
    {
    public:
        void process (int start, int count) override
        {
            const float* mix = params[0].samples;
            for (int ch = 0; ch < 2; ++ch)
            {
                const float* d = inputs[dry].buffer[ch];
                const float* w = inputs[wet].buffer[ch];
                float* out = outputs[0].current[ch];
                for (int i = start; i < start + count; ++i)
                {
                    // The weights add up to 1, so identical inputs pass at unchanged level: a mix
                    // of 25 gives 0.75 of dry plus 0.25 of wet.
                    const float m = mix[i] / 100.0f;
                    out[i] = (1.0f - m) * d[i] + m * w[i];
                }
            }
        }
    };
} // namespace

std::unique_ptr<Node> makeMixNode() { return std::make_unique<Mix>(); }
} // namespace zb
