/*
 * Generates two independent channels of noise, each with its own random state and filter memory.
 * Every reset or note-on reseeds both channels and empties the memories, so a note with the same
 * number and seed repeats exactly. The update call turns density into a per-sample chance that
 * only dust uses, and process scales each generated value by the level.
 */
#include "math/Math.h"
#include "nodes/LevelGain.h"
#include "nodes/Node.h"
#include "nodes/NodeKinds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zb
{
namespace
{
    enum NoiseParam
    {
        type,
        density,
        level,
        seed
    };

    // Flushes tiny values to zero so that decaying filter states do not linger as slow denormal
    // numbers.
    double guarded (double v) { return std::fabs (v) < 1.0e-30 ? 0.0 : v; }

    /** Seeded white, pink or dust noise; each note restarts its generators from its own seed. */
    class Noise final : public Node
    {
    public:
        void prepare (double newSampleRate) override
        {
            sampleRate = newSampleRate;
            // Per-sample decay of a dust click with a time constant of 0.7 ms: 33.6 samples at
            // 48000 Hz, a factor of about 0.971.
            decay = math::exp (-1.0 / (sampleRate * 0.0007));
            seedWith (0);
        }

        void reset() override { seedWith (0); }

        void noteOn() override { seedWith (voice != nullptr ? voice->noteSequence : 0); }

        void update (const Transport&) override
        {
            // Density counts clicks per second: 480 at 48000 Hz is a chance of 0.01 per sample.
            // The cap means at most one click per sample.
            probability = std::min ((double) params[density].value / sampleRate, 1.0);
        }

        void process (int start, int count) override
        {
            const int kind = (int) params[type].value;
            const float* levelDb = params[level].samples;
            for (int c = 0; c < 2; ++c)
            {
                float* out = outputs[0].current[c];
                Channel& ch = channels[c];
                for (int j = start; j < start + count; ++j)
                    out[j] = (float) (levelGain (levelDb[j]) * next (ch, kind));
            }
        }

    private:
        struct Channel
        {
            std::uint32_t state = 0;
            double b0 = 0.0, b1 = 0.0, b2 = 0.0;
            double hold = 0.0;
        };

        void seedWith (int note)
        {
            // Doubling the seed leaves room for two channels: for note 0, seed 0 uses 1 and 2,
            // seed 1 uses 3 and 4.
            const std::uint32_t base = 2u * (std::uint32_t) seedValue() + 7919u * (std::uint32_t) note;
            for (std::uint32_t c = 0; c < 2; ++c)
            {
                Channel& ch = channels[c];
                ch.state = math::seedHash (base + c + 1);
                math::xorshift (ch.state);
                math::xorshift (ch.state);
                ch.b0 = ch.b1 = ch.b2 = 0.0;
                ch.hold = 0.0;
            }
        }

        // The static seed; a node prepared without compiled values uses 0.
        int seedValue() const { return values.size() > seed ? (int) values[seed] : 0; }

        double next (Channel& ch, int kind)
        {
            switch (kind)
            {
                case 0:
                    return math::randomBipolar (math::xorshift (ch.state));
                case 1:
                {
                    // Paul Kellet's economy pink filter.
                    const double w = math::randomBipolar (math::xorshift (ch.state));
                    // Three one-pole filters with different corner frequencies run on the same
                    // white sample; their sum approximates the pink slope.
                    ch.b0 = guarded (0.99765 * ch.b0 + 0.099046 * w);
                    ch.b1 = guarded (0.963 * ch.b1 + 0.2965164 * w);
                    ch.b2 = guarded (0.57 * ch.b2 + 1.0526913 * w);
                    return (ch.b0 + ch.b1 + ch.b2 + 0.1848 * w) * 0.2;
                }
                default:
                {
                    const std::uint32_t s1 = math::xorshift (ch.state);
                    // Drawn even when no click fires, so density does not change how far the
                    // random sequence advances per sample.
                    const std::uint32_t s2 = math::xorshift (ch.state);
                    // The top 24 bits give a number from 0 to just under 1. With the strict
                    // comparison a probability of 0 never fires and 1 fires at every sample.
                    if (probability > (double) (s1 >> 8) * (1.0 / 16777216.0))
                        ch.hold = math::randomBipolar (s2);
                    const double v = ch.hold;
                    ch.hold = guarded (ch.hold * decay);
                    return v;
                }
            }
        }

        Channel channels[2];
        double probability = 0.0;
        double decay = 0.0;
        LevelGain levelGain;
    };
} // namespace

std::unique_ptr<Node> makeNoiseNode() { return std::make_unique<Noise>(); }

} // namespace zb
