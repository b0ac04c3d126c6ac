/*
 * Reads a recorded sample at a variable speed with cubic interpolation. A note-on picks the start
 * position, update turns pitch into a step per output sample, and process advances the position
 * until the sample ends or keeps it going round a loop. The playing flag and the fractional
 * position carry the state between calls, while the buffer itself is fetched anew each time.
 */
#include "math/Math.h"
#include "nodes/LevelGain.h"
#include "nodes/Node.h"
#include "nodes/NodeKinds.h"
#include "samples/SampleBuffer.h"

#include <algorithm>
#include <cmath>

namespace zb
{
namespace
{
    enum SamplerParam
    {
        slot,
        root,
        fine,
        pitchParam,
        keytrack,
        startParam,
        loop,
        loopStart,
        loopEnd,
        level
    };

    /** Plays its sample slot once (or looped) from the start point after each note-on.

        The buffer is looked up at every call, so a swap made between chunks takes effect at
        the next one without moving the play position. A release does not stop playback: the
        voice's envelope ends the voice.
    */
    class Sampler final : public Node
    {
    public:
        void reset() override
        {
            playing = false;
            position = 0.0;
        }

        void noteOn() override
        {
            const SampleBuffer* buffer = current();
            // A note that starts without a usable buffer stays silent, even if one arrives later,
            // because only note-on sets the playing flag.
            if (buffer != nullptr && buffer->length() >= 2)
            {
                playing = true;
                // Percent of the last index, rounded down to a whole sample: 50 in a buffer of 101
                // samples starts at 50.
                position = std::floor (params[startParam].value / 100.0 * (double) (buffer->length() - 1));
            }
            else
            {
                playing = false;
                position = 0.0;
            }
        }

        void update (const Transport&) override
        {
            const double note = voice != nullptr ? (double) voice->pitch[updateIndex] : 60.0;
            const double semitones = params[keytrack].value / 100.0 * (note - params[root].value)
                                     + params[fine].value / 100.0 + params[pitchParam].value;
            // Two to the power of semitones / 12: 12 semitones up gives a step of 2, and 0 gives
            // 1. The cap of 64 is six octaves up.
            increment = std::min (math::exp (semitones / 12.0 * 0.6931471805599453), 64.0);
        }

        void process (int start, int count) override
        {
            auto& out = outputs[0].current;
            const int end = start + count;
            int j = start;
            const SampleBuffer* buffer = current();
            // If the buffer is missing during a note, the output is silent but position and flag
            // stay, so playback resumes once a buffer is back.
            if (playing && buffer != nullptr && buffer->length() >= 2)
            {
                const long long last = (long long) buffer->length() - 1;
                const double lastD = (double) last;
                const double spanStart = std::floor (params[loopStart].value / 100.0 * lastD);
                const double spanEnd = std::floor (params[loopEnd].value / 100.0 * lastD);
                // A loop shorter than two samples is ignored and the sample plays through to its
                // end.
                const bool looping = (int) params[loop].value == 1 && spanEnd - spanStart >= 2.0;
                const float* l = buffer->left.data();
                const float* r = buffer->stereo ? buffer->right.data() : l;
                const float* levelDb = params[level].samples;
                // Clamps the neighbours that interpolation needs: at position 0 the one before
                // repeats sample 0. It also keeps reads inside the buffer when a swap brings in a
                // shorter one.
                auto at = [last] (long long i)
                { return (std::size_t) std::clamp (i, 0LL, last); };

                for (; j < end && playing; ++j)
                {
                    const long long i = (long long) std::floor (position);
                    const float t = (float) (position - (double) i);
                    const std::size_t a = at (i - 1), b = at (i), c = at (i + 1), d = at (i + 2);
                    const double gain = levelGain (levelDb[j]);
                    out[0][j] = (float) (gain * math::cubicInterp (l[a], l[b], l[c], l[d], t));
                    out[1][j] = (float) (gain * math::cubicInterp (r[a], r[b], r[c], r[d], t));
                    position += increment;
                    if (looping && position >= spanEnd)
                        position -= spanEnd - spanStart;
                    else if (position >= lastD)
                        playing = false;
                }
            }
            // Fills whatever playback did not reach, since the output buffer otherwise keeps its
            // old contents.
            for (; j < end; ++j)
                out[0][j] = out[1][j] = 0.0f;
        }

    private:
        const SampleBuffer* current() const { return sampleSlot != nullptr ? *sampleSlot : nullptr; }

        bool playing = false;
        double position = 0.0;
        double increment = 0.0;
        LevelGain levelGain;
    };
} // namespace

std::unique_ptr<Node> makeSamplerNode() { return std::make_unique<Sampler>(); }

} // namespace zb
