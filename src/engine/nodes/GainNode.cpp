#include "math/Math.h"
#include "nodes/LevelGain.h"
#include "nodes/Node.h"
#include "nodes/NodeKinds.h"

namespace zb
{
namespace
{
    enum Param
    {
        gain,
        amp
    };

    // Gain stage; with amp at 0 and an envelope on amp it is the voice's VCA.
    class Gain final : public Node
    {
    public:
        void process (int start, int count) override
        {
            const float* db = params[gain].samples;
            const float* a = params[amp].samples;
            // The gain is mostly steady across a chunk: convert only when it changes.
            float lastDb = db[start];
            double g = LevelGain::toGain (lastDb);
            for (int i = start; i < start + count; ++i)
            {
                if (db[i] != lastDb)
                {
                    lastDb = db[i];
                    g = LevelGain::toGain (lastDb);
                }
                const float factor = (float) (g * (double) a[i]);
                outputs[0].current[0][i] = inputs[0].buffer[0][i] * factor;
                outputs[0].current[1][i] = inputs[0].buffer[1][i] * factor;
            }
        }
    };
} // namespace

std::unique_ptr<Node> makeGainNode() { return std::make_unique<Gain>(); }
} // namespace zb
