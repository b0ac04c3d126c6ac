/*
 * Feeds a mono sum of the input through a pre-delay into eight delay lines that feed back into
 * each other, then mixes their outputs with the dry stereo signal. The prepare call sizes the
 * memory; update derives line lengths, feedback gains, damping and width within those sizes, so it
 * needs no allocation. For each sample process reads all lines before writing any, because every
 * line's new input depends on the sum of all eight.
 */
#include "math/Math.h"
#include "nodes/DelayMemory.h"
#include "nodes/Node.h"
#include "nodes/NodeKinds.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zb
{
namespace
{
    constexpr double twoPi = 6.283185307179586;
    constexpr int lineCount = 8;

    enum Param
    {
        size,
        decay,
        damp,
        predelay,
        width,
        mix
    };

    double guarded (double v) { return std::fabs (v) < 1e-30 ? 0.0 : v; }

    struct Line
    {
        std::vector<float> data;
        int position = 0;
        int mask = 0;

        // May allocate: never on the audio thread.
        void allocate (size_t length)
        {
            data.assign (length, 0.0f);
            // Indexes wrap by masking, which only works when the length is a power of two.
            mask = (int) length - 1;
            position = 0;
        }

        void clear()
        {
            std::fill (data.begin(), data.end(), 0.0f);
            position = 0;
        }

        // The position is the next slot to write, so 1 is the newest sample and 0 would be the
        // oldest one. The mask also wraps negative differences.
        float ago (int samples) const { return data[(size_t) ((position - samples) & mask)]; }

        void write (float v)
        {
            data[(size_t) position] = v;
            position = (position + 1) & mask;
        }
    };

    /** Eight-line feedback delay network with a Householder mix: lossless apart from the
        per-line gains, which set the decay time, and the damping filters. */
    class Reverb final : public Node
    {
    public:
        void prepare (double rate) override
        {
            // Stores the rate first, since the sizes below are computed from it.
            Node::prepare (rate);
            for (int k = 0; k < lineCount; ++k)
                lines[k].allocate (delaymem::reverbLineSize (delaymem::reverbBaseMs[k], sampleRate));
            preDelay.allocate (delaymem::reverbPreDelaySize (sampleRate));
            reset();
        }

        void reset() override
        {
            for (int k = 0; k < lineCount; ++k)
            {
                lines[k].clear();
                dampState[k] = 0.0;
            }
            preDelay.clear();
        }

        void update (const Transport&) override
        {
            // Size 0 to 100 scales the base lengths by 0.5 to 1.5.
            const double scale = std::fmin (std::fmax ((double) params[size].value, 0.0), 100.0) / 100.0 + 0.5;
            const double seconds = std::fmax ((double) params[decay].value, 0.05);
            for (int k = 0; k < lineCount; ++k)
            {
                const double length = std::floor (scale * delaymem::reverbBaseMs[k] * 0.001 * sampleRate + 0.5);
                lengths[k] = (int) std::fmin (length, (double) lines[k].mask);
                // Loss per pass for a fall of 60 dB in the decay time. A line of 2400 samples at
                // 48000 Hz with 2 seconds gets about 0.841, and its 40 passes multiply to 0.001.
                // Using the actual length keeps the decay time the same for short and long lines.
                gains[k] = math::exp (-6.907755278982138 * lengths[k] / (seconds * sampleRate));
            }
            // Coefficient of the one-pole low-pass in each feedback path; a lower damp frequency
            // gives a smaller value and a darker tail.
            damping = 1.0 - math::exp (-twoPi * std::fmin (0.45 * sampleRate, (double) params[damp].value) / sampleRate);
            stereoWidth = std::fmin (std::fmax ((double) params[width].value, 0.0), 100.0) / 100.0;
        }

        void process (int start, int count) override
        {
            const int pre = (int) std::fmin (std::floor ((double) params[predelay].value * 0.001 * sampleRate + 0.5), (double) preDelay.mask);
            const float* mixPercent = params[mix].samples;

            for (int i = start; i < start + count; ++i)
            {
                const double inL = inputs[0].buffer[0][i];
                const double inR = inputs[0].buffer[1][i];
                double x = (inL + inR) * 0.5;
                preDelay.write ((float) x);
                // Zero bypasses the line, because reading 0 samples back after the write would
                // return the oldest entry.
                if (pre > 0)
                    x = preDelay.ago (pre);

                double g[lineCount];
                double sum = 0.0;
                for (int k = 0; k < lineCount; ++k)
                {
                    const double r = lines[k].ago (lengths[k] > 1 ? lengths[k] : 1);
                    dampState[k] = guarded (dampState[k] + (r - dampState[k]) * damping);
                    g[k] = gains[k] * dampState[k];
                    sum += g[k];
                }
                // This is 2 / 8, the factor that makes the Householder mix keep energy. A lone 1
                // becomes 0.75 on its own line and -0.25 on the seven others, whose squares again
                // add up to 1. Changing the line count requires changing this factor.
                sum *= 0.25;
                for (int k = 0; k < lineCount; ++k)
                    lines[k].write ((float) (g[k] - sum + ((k & 1) == 0 ? 0.35 * x : -0.35 * x)));

                const double left = (g[0] + g[2] + g[4] + g[6]) * 0.35;
                const double right = (g[1] + g[3] + g[5] + g[7]) * 0.35;
                const double mid = (left + right) * 0.5;
                // Width scales only the difference of the channels: 0 makes the wet signal mono,
                // 100 restores left and right as they were.
                const double side = (left - right) * 0.5 * stereoWidth;
                const double m = (double) mixPercent[i] / 100.0;
                outputs[0].current[0][i] = (float) ((mid + side) * m + (1.0 - m) * inL);
                outputs[0].current[1][i] = (float) ((mid - side) * m + (1.0 - m) * inR);
            }
        }

    private:
        Line lines[lineCount];
        Line preDelay;
        int lengths[lineCount] {};
        double gains[lineCount] {};
        double dampState[lineCount] {};
        double damping = 0.0;
        double stereoWidth = 0.0;
    };
} // namespace

std::unique_ptr<Node> makeReverbNode() { return std::make_unique<Reverb>(); }
} // namespace zb
