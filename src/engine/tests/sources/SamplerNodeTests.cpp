/*
 * Checks the sampler node by playing small buffers whose samples reveal the play position. On a
 * linear ramp each output value can be turned back into an index, so pitch, start, loop and end
 * are all verified as expected positions. A note is played by calling start, then noteOn, then
 * render, in that order; later renders continue from the position reached. The harness holds a
 * pointer to the buffer, which the test owns, keeps alive and may exchange between renders.
 */
#include "NodeHarness.h"
#include "math/Math.h"
#include "samples/SampleBuffer.h"

#include <cmath>

namespace zb::test
{
namespace
{
    // left[i] = i / 128, right[i] = -i / 256: linear, so cubic interpolation reproduces it exactly.
    SampleBuffer rampBuffer (size_t length, bool stereo)
    {
        // Steps of 1/128 and 1/256 are exact in float at these lengths, so tests at whole
        // positions can demand equality. The right channel differs in sign and slope to expose a
        // swap.
        SampleBuffer b;
        b.stereo = stereo;
        for (size_t i = 0; i < length; ++i)
        {
            b.left.push_back ((float) i / 128.0f);
            if (stereo)
                b.right.push_back (-(float) i / 256.0f);
        }
        return b;
    }

    // Tests that keep note 60 and leave root unset expect one buffer sample per output frame.
    NodeHarness sampler (const SampleBuffer* buffer, double note = 60)
    {
        NodeHarness h ("sampler@1");
        h.buffer = buffer;
        h.setPitch (note);
        return h;
    }

    NodeHarness::Render play (NodeHarness& h, int frames)
    {
        h.start();
        h.noteOn();
        return h.render (frames);
    }
} // namespace

TEST (SamplerNode, playsItsBufferAtThePitchRatio)
{
    struct Case
    {
        const char* name;
        // The increment is 2 to the power of semitones / 12, counting keytracked note minus root,
        // plus pitch, plus fine / 100. Note 64 over root 52 gives 12 semitones and 2.0; the last
        // case sums to 176 semitones and is cut to 64.
        double note, root, fine, pitch, keytrack;
        double increment;
    };
    const Case cases[] = {
        { "at the root", 60, 60, 0, 0, 100, 1.0 },
        { "an octave up", 72, 60, 0, 0, 100, 2.0 },
        { "an octave down", 48, 60, 0, 0, 100, 0.5 },
        { "root moved", 64, 52, 0, 0, 100, 2.0 },
        { "pitch offset", 60, 60, 0, -24, 100, 0.25 },
        { "cents", 60, 60, 100, 0, 100, 1.0594630943592953 },
        { "no keytrack", 84, 60, 0, 0, 0, 1.0 },
        { "limited to 64", 127, 0, 100, 48, 100, 64.0 },
    };
    const auto buffer = rampBuffer (2000, true);
    for (const auto& c : cases)
    {
        auto h = sampler (&buffer, c.note);
        h.set ("root", c.root).set ("fine", c.fine).set ("pitch", c.pitch).set ("keytrack", c.keytrack);
        const auto r = play (h, 640);
        double position = 0.0;
        for (size_t n = 0; n < r.left.size(); ++n, position += c.increment)
        {
            // The first and last two samples see clamped neighbours, so the ramp bends there.
            if (position < 1.0 || (position > 1997.0 && position < 1999.0))
                continue;
            // Playback ends on reaching the last index, 1999, and is silent after it. Only the
            // increment of 64 gets there: frame 31 is at 1984, frame 32 at 2048.
            const double expected = position < 1999.0 ? position : 0.0;
            ASSERT_NEAR (r.left[n], expected / 128.0, 1.0e-4) << c.name << " at " << n;
            ASSERT_NEAR (r.right[n], -expected / 256.0, 1.0e-4) << c.name << " at " << n;
        }
    }
}

TEST (SamplerNode, aMonoBufferFeedsBothOutputs)
{
    const auto buffer = rampBuffer (100, false);
    auto h = sampler (&buffer);
    const auto r = play (h, 96);
    EXPECT_EQ (r.left, r.right);
    EXPECT_EQ (r.left[50], 50.0f / 128.0f);
}

TEST (SamplerNode, interpolatesWithCatmullRomBetweenSamples)
{
    SampleBuffer b;
    b.left = { 0.0f, 1.0f, -1.0f, 0.5f, 0.25f, -0.75f, 0.0f, 0.0f };
    auto h = sampler (&b, 54); // half an octave down: increment 2^-0.5
    const auto r = play (h, 32);
    const double increment = std::pow (2.0, -0.5);
    const long long last = 7;
    double position = 0.0;
    for (size_t n = 0; n < r.left.size(); ++n, position += increment)
    {
        // Index 7 only serves as a neighbour. With an increment of 0.7071, frame 9 is at 6.36 and
        // still sounds, frame 10 is at 7.07 and is silent.
        if (position >= 7.0)
        {
            ASSERT_EQ (r.left[n], 0.0f) << n;
            continue;
        }
        const long long i = (long long) std::floor (position);
        // Neighbours outside the buffer repeat the first or last sample. Frame 3, at position
        // 2.12, needs none of that: it reads indices 1 to 4 with t about 0.12.
        auto y = [&] (long long k)
        { return (double) b.left[(size_t) std::clamp (k, 0LL, last)]; };
        const double t = position - (double) i;
        const double y0 = y (i - 1), y1 = y (i), y2 = y (i + 1), y3 = y (i + 2);
        // Catmull-Rom from its tangents: (y2 - y0) / 2 at y1 and (y3 - y1) / 2 at y2.
        const double m1 = 0.5 * (y2 - y0), m2 = 0.5 * (y3 - y1);
        const double t2 = t * t, t3 = t2 * t;
        const double expected = (2 * t3 - 3 * t2 + 1) * y1 + (t3 - 2 * t2 + t) * m1 + (-2 * t3 + 3 * t2) * y2 + (t3 - t2) * m2;
        ASSERT_NEAR (r.left[n], expected, 1.0e-5) << n;
    }
}

TEST (SamplerNode, startLoopAndEndFollowTheirPercentages)
{
    // With 100 as last index, a percentage is also an index, so 33.3 lands at 33.3 and has to
    // round down to 33.
    const auto buffer = rampBuffer (101, false); // last index 100
    struct Case
    {
        const char* name;
        double start, loop, loopStart, loopEnd;
        std::vector<int> positions; // expected play positions, -1 for silence
    };
    auto span = [] (int from, int to)
    {
        std::vector<int> v;
        for (int i = from; i < to; ++i)
            v.push_back (i);
        return v;
    };
    auto join = [] (std::vector<int> a, const std::vector<int>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<int> silence (60, -1);
    // End points are exclusive: a one shot plays 0 to 99, and a loop from 25 to 75 goes from 74
    // back to 25. A loop of one sample, 50 to 51, is ignored and the sound runs on to the end.
    const Case cases[] = {
        { "one shot", 0, 0, 0, 100, join (span (0, 100), silence) },
        { "from the middle", 50, 0, 0, 100, join (span (50, 100), silence) },
        { "start rounds down", 33.3, 0, 0, 100, join (span (33, 100), silence) },
        { "forward loop", 0, 1, 25, 75, join (join (span (0, 75), span (25, 75)), span (25, 75)) },
        { "loop set but off", 0, 0, 25, 75, join (span (0, 100), silence) },
        { "loop shorter than two samples plays once", 0, 1, 50, 51, join (span (0, 100), silence) },
        { "loop of exactly two samples", 0, 1, 50, 52, join (span (0, 52), { 50, 51, 50, 51, 50, 51 }) },
    };
    for (const auto& c : cases)
    {
        auto h = sampler (&buffer);
        h.set ("start", c.start).set ("loop", c.loop).set ("loopStart", c.loopStart).set ("loopEnd", c.loopEnd);
        const auto r = play (h, (int) c.positions.size());
        // At an increment of 1 the positions are whole, so interpolation returns the stored sample
        // and exact equality holds.
        for (size_t n = 0; n < c.positions.size(); ++n)
            ASSERT_EQ (r.left[n], c.positions[n] < 0 ? 0.0f : (float) c.positions[n] / 128.0f) << c.name << " at " << n;
    }
}

TEST (SamplerNode, staysSilentWithoutAUsableBuffer)
{
    SampleBuffer one;
    // With one sample the last index is 0, so playback is at its end before the first frame.
    one.left = { 0.5f };
    const SampleBuffer* buffers[] = { nullptr, &one };
    for (const auto* b : buffers)
    {
        auto h = sampler (b);
        const auto r = play (h, 64);
        EXPECT_EQ (r.left, std::vector<float> (64, 0.0f));
        EXPECT_EQ (r.right, std::vector<float> (64, 0.0f));
    }
    const auto buffer = rampBuffer (100, false);
    auto quiet = sampler (&buffer);
    quiet.set ("level", -60);
    EXPECT_EQ (play (quiet, 64).left, std::vector<float> (64, 0.0f));
}

TEST (SamplerNode, aBufferSwappedDuringANoteKeepsThePositionAndStopsAtTheNewEnd)
{
    const auto longer = rampBuffer (1000, false);
    SampleBuffer shorter;
    shorter.left = std::vector<float> (40, 0.25f);
    auto h = sampler (&longer);
    const auto before = play (h, 32);
    EXPECT_EQ (before.left[31], 31.0f / 128.0f);

    h.buffer = &shorter;
    const auto after = h.render (32);
    // The position carries on at 32 and the new last index is 39, so seven more frames sound
    // before silence. The constant value hides any effect of clamped neighbours.
    for (int n = 0; n < 32; ++n)
        EXPECT_EQ (after.left[(size_t) n], n + 32 < 39 ? 0.25f : 0.0f) << n;

    h.buffer = &longer; // playback ended; only a new note starts it again
    EXPECT_EQ (h.render (32).left, std::vector<float> (32, 0.0f));
}

TEST (SamplerNode, aNewNoteRestartsFromTheStartPoint)
{
    const auto buffer = rampBuffer (1000, false);
    auto h = sampler (&buffer);
    h.set ("start", 10);
    play (h, 96);
    h.noteOn();
    // 10% of the last index 999 is 99.9, rounded down to 99; without the restart the first value
    // would come from position 195.
    EXPECT_EQ (h.render (32).left[0], 99.0f / 128.0f);
}

} // namespace zb::test
