/*
 * Delays a stereo signal through two circular lines with filtered feedback. prepare sizes the
 * lines and parses the sync options, update turns tempo and tone into a time and a filter
 * coefficient, and process reads both lines, filters what it read, then writes the input plus
 * feedback. The delay length itself is a smoothed state that follows its target sample by sample.
 * reset clears the lines and marks that length as unset.
 */
#include "graph/EngineProfile.h"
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

    // Indexes into params and, for maxTime, into values; DelayMemory.cpp reads the same position
    // by number, so both must change together.
    enum Param
    {
        time,
        sync,
        feedback,
        mode,
        tone,
        mix,
        maxTime
    };

    enum Mode
    {
        stereo,
        pingPong
    };

    // Keeps a decaying feedback filter from sinking into slow denormal numbers.
    double guarded (double v) { return std::fabs (v) < 1e-30 ? 0.0 : v; }

    /** Stereo or ping-pong delay; time changes glide like tape and the tone filter darkens
        the repeats only. The one kind a graph cycle may pass through. */
    class Delay final : public Node
    {
    public:
        // May allocate: never on the audio thread.
        void prepare (double rate) override
        {
            Node::prepare (rate);
            // The line length is fixed here from the compiled value, so later time changes are
            // clamped to largest and never need a new allocation.
            largest = delaymem::delayLargest (values.size() > maxTime ? values[maxTime] : 2000.0, sampleRate);
            const size_t size = delaymem::delayLineSize (largest);
            for (auto& line : lines)
                line.assign (size, 0.0f);
            mask = (int) size - 1;

            // Without a definition the table holds a single 0, which update treats as not synced.
            syncBeats.assign (1, 0.0);
            if (def != nullptr && def->params.size() > sync)
            {
                syncBeats.clear();
                for (const auto& option : def->params[sync].options)
                    syncBeats.push_back (math::parseSyncFraction (option));
            }
            // One-pole smoothing with a 50 ms time constant: at 48 kHz each sample covers about
            // 1/2400 of the remaining distance.
            glide = 1.0 - math::exp (-1.0 / (0.05 * sampleRate));
            reset();
        }

        void reset() override
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                std::fill (lines[ch].begin(), lines[ch].end(), 0.0f);
                filterState[ch] = 0.0;
                lastRead[ch] = 0.0;
            }
            position = 0;
            // Negative means no delay length yet. Targets are at least 1, so process can tell this
            // mark from a real length.
            current = -1.0;
        }

        void update (const Transport& transport) override
        {
            const int index = (int) params[sync].value;
            // An index outside the table gives 0 beats, which falls back to the time parameter.
            const double beats = index >= 0 && index < (int) syncBeats.size() ? syncBeats[(size_t) index] : 0.0;
            // A dotted eighth is 0.75 beats, so at 120 bpm this gives 0.75 * 60000 / 120 = 375 ms.
            // The floor of 1 bpm keeps a stopped or zero tempo from dividing by zero.
            syncedMs = beats > 0.0 ? beats * 60000.0 / std::fmax (transport.bpm, 1.0) : 0.0;
            // Coefficient of a one-pole lowpass, with the cutoff held below half the sample rate.
            toneCoefficient = 1.0 - math::exp (-twoPi * std::fmin (0.45 * sampleRate, (double) params[tone].value) / sampleRate);
        }

        void process (int start, int count) override
        {
            const double fb = (double) params[feedback].value / 100.0;
            const bool isPingPong = (int) params[mode].value == pingPong;
            const float* timeMs = params[time].samples;
            const float* mixPercent = params[mix].samples;
            const double longest = (double) (mask + 1) - 4.0;

            for (int i = start; i < start + count; ++i)
            {
                // While synced the tempo decides, so cv on time has no say.
                const double ms = syncedMs > 0.0 ? syncedMs : (double) timeMs[i];
                const double target = std::fmin (std::fmax (ms * 0.001 * sampleRate, 1.0), largest);
                // The first sample after a reset jumps straight to its target; gliding starts with
                // the next one.
                current = current < 0.0 ? target : current + (target - current) * glide;
                // The read comes before this sample's write, so at least 2 is needed: the newest
                // interpolation point is then the last sample written, not the stale slot at
                // position.
                const double d = std::fmin (std::fmax (current, 2.0), longest);
                const double whole = std::floor (d);
                const float fraction = (float) (d - whole);
                const int index = position - (int) whole;

                // Both channels are read and filtered before either is written, because ping-pong
                // feeds each line from the other channel's filter.
                for (int ch = 0; ch < 2; ++ch)
                {
                    const auto& line = lines[ch];
                    lastRead[ch] = math::cubicInterp (line[(size_t) ((index + 1) & mask)],
                                                      line[(size_t) (index & mask)],
                                                      line[(size_t) ((index - 1) & mask)],
                                                      line[(size_t) ((index - 2) & mask)],
                                                      fraction);
                    filterState[ch] = guarded (filterState[ch] + (lastRead[ch] - filterState[ch]) * toneCoefficient);
                }

                const double inL = inputs[0].buffer[0][i];
                const double inR = inputs[0].buffer[1][i];
                if (isPingPong)
                {
                    // The input enters the left line only, as a mono sum, and the right line is
                    // fed by the left. An echo is therefore heard left after one delay and right
                    // after two, scaled by the feedback.
                    lines[0][(size_t) position] = (float) ((inL + inR) * 0.5 + filterState[1] * fb);
                    lines[1][(size_t) position] = (float) (filterState[0] * fb);
                }
                else
                {
                    lines[0][(size_t) position] = (float) (inL + filterState[0] * fb);
                    lines[1][(size_t) position] = (float) (inR + filterState[1] * fb);
                }
                position = (position + 1) & mask;

                const double m = (double) mixPercent[i] / 100.0;
                // The wet signal is the unfiltered read, so the first echo keeps its full
                // brightness and each later one has passed the tone filter once more.
                outputs[0].current[0][i] = (float) (m * lastRead[0] + (1.0 - m) * inL);
                outputs[0].current[1][i] = (float) (m * lastRead[1] + (1.0 - m) * inR);
            }
        }

    private:
        std::vector<float> lines[2];
        int position = 0;
        int mask = 0;
        double largest = 2.0;
        std::vector<double> syncBeats;
        double syncedMs = 0.0;
        double current = -1.0;
        double glide = 0.0;
        double toneCoefficient = 0.0;
        double filterState[2] {};
        double lastRead[2] {};
    };
} // namespace

std::unique_ptr<Node> makeDelayNode() { return std::make_unique<Delay>(); }
} // namespace zb
