/*
 * Mixes the input with a copy of itself read from a delay line whose length is swept by a slow
 * oscillator. prepare sizes and clears one line per channel, update sets the oscillator speed, and
 * process writes, reads and mixes sample by sample. Both channels share one write position and one
 * phase, which advance once per sample, while each keeps its own line and feedback value.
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

    enum Param
    {
        rate,
        depth,
        delay,
        feedback,
        mix
    };

    // Flushes tiny values to zero so that a fading feedback loop does not linger in slow denormal
    // numbers.
    double guarded (double v) { return std::fabs (v) < 1e-30 ? 0.0 : v; }

    /** Two modulated delay taps, left and right in quadrature; depth sweeps 8 ms above the
        base delay. */
    class Chorus final : public Node
    {
    public:
        // May allocate: never on the audio thread.
        void prepare (double sampleRateToUse) override
        {
            Node::prepare (sampleRateToUse);
            const size_t size = delaymem::chorusLineSize (sampleRate);
            for (auto& line : lines)
                line.assign (size, 0.0f);
            // The line size is a power of two, so & mask wraps positions, negative ones included:
            // -1 & 4095 is 4095.
            mask = (int) size - 1;
            reset();
        }

        void reset() override
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                std::fill (lines[ch].begin(), lines[ch].end(), 0.0f);
                feedbackState[ch] = 0.0;
            }
            position = 0;
            phase = 0.0;
        }

        // Cycles per sample, so the phase in process runs from 0 to 1 per sweep.
        void update (const Transport&) override { increment = (double) params[rate].value / sampleRate; }

        void process (int start, int count) override
        {
            const double baseMs = params[delay].value;
            // Depth 50 gives a sweep of 4 ms; with a delay of 10 the tap then moves between 10 and
            // 14 ms.
            const double sweep = (double) params[depth].value / 100.0 * 8.0;
            const double fb = (double) params[feedback].value / 100.0;
            const float* mixPercent = params[mix].samples;
            // Leaves room for the four-point read, so its oldest point does not run past the end
            // of the line into fresh samples.
            const double longest = (double) (mask + 1) - 4.0;

            for (int i = start; i < start + count; ++i)
            {
                const double phi = phase;
                phase += increment;
                phase -= std::floor (phase);
                const double mod[2] = { math::sin (twoPi * phi), math::cos (twoPi * phi) };
                const double m = (double) mixPercent[i] / 100.0;

                for (int ch = 0; ch < 2; ++ch)
                {
                    const double x = inputs[0].buffer[ch][i];
                    auto& line = lines[ch];
                    // Written before the read, using the wet value this channel produced one
                    // sample earlier.
                    line[(size_t) position] = (float) (x + fb * feedbackState[ch]);
                    const int after = (position + 1) & mask;

                    double d = ((mod[ch] * 0.5 + 0.5) * sweep + baseMs) * 0.001 * sampleRate;
                    // At the minimum of 2 the newest interpolation point is the sample just
                    // written; anything shorter would reach the oldest slot in the line.
                    d = std::fmin (std::fmax (d, 2.0), longest);
                    const double whole = std::floor (d);
                    const int index = after - (int) whole;
                    // The points run from newer to older because a larger fraction means a longer
                    // delay.
                    const float wet = math::cubicInterp (line[(size_t) ((index + 1) & mask)],
                                                         line[(size_t) (index & mask)],
                                                         line[(size_t) ((index - 1) & mask)],
                                                         line[(size_t) ((index - 2) & mask)],
                                                         (float) (d - whole));
                    feedbackState[ch] = guarded (wet);
                    outputs[0].current[ch][i] = (float) (m * wet + (1.0 - m) * x);
                }
                // Moves on only after both channels have used the slot.
                position = (position + 1) & mask;
            }
        }

    private:
        std::vector<float> lines[2];
        int position = 0;
        int mask = 0;
        double phase = 0.0;
        double increment = 0.0;
        double feedbackState[2] {};
    };
} // namespace

std::unique_ptr<Node> makeChorusNode() { return std::make_unique<Chorus>(); }
} // namespace zb
