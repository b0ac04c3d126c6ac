/*
 * Renders impulses and seeded noise through a "reverb@1" node and checks decay time, first
 * arrival, predelay, width, mix, stability and reset. Each test builds its own rig from the
 * settings helper, so no reverb state passes between tests. Timing checks rely on the default mix
 * of 100, which keeps the dry impulse out of the output, and look for the first non-zero sample.
 * Level checks sum the energy of both channels over sample ranges.
 */
#include "NodeRig.h"

#include <gtest/gtest.h>

#include <random>

using namespace fx;

namespace
{
// The defaults give a fully wet, full-width tail with no predelay. A test that looks for the first
// arrival needs that, since a dry impulse would be found first.
Settings reverb (double size, double decay, double damp = 20000, double predelay = 0, double width = 100, double mix = 100)
{
    return { { "size", size }, { "decay", decay }, { "damp", damp }, { "predelay", predelay }, { "width", width }, { "mix", mix } };
}

// Compares with exact zero, so even a tiny output counts as an arrival. An all-zero signal gives
// x.size(), which then fails a comparison with an expected position.
size_t firstNonZero (const std::vector<float>& x)
{
    for (size_t n = 0; n < x.size(); ++n)
        if (x[n] != 0.0f)
            return n;
    return x.size();
}

// Sums squares over the half-open range [from, to) of both channels and stops at the end of the
// signal, so a range that runs past it is allowed.
double energy (const Stereo& s, size_t from, size_t to)
{
    double e = 0;
    for (size_t n = from; n < to && n < s.size(); ++n)
        e += (double) s.left[n] * s.left[n] + (double) s.right[n] * s.right[n];
    return e;
}

Stereo noise (size_t length, float level)
{
    // The generator is seeded afresh on each call, so equal arguments give equal noise. Left and
    // right take alternate draws and therefore differ.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> u (-level, level);
    Stereo s (length);
    for (size_t n = 0; n < length; ++n)
    {
        s.left[n] = u (random);
        s.right[n] = u (random);
    }
    return s;
}
} // namespace

struct DecayCase
{
    double seconds, damp, sampleRate;
};

class ReverbDecay : public ::testing::TestWithParam<DecayCase>
{
};

// Each line loses 60 dB over the decay time; damping takes the highs faster, so the time is
// read from the late part of the backward-integrated energy (-25 to -55 dB), where lows dominate.
TEST_P (ReverbDecay, FallsSixtyDecibelsInTheDecayTime)
{
    const auto& c = GetParam();
    NodeRig rig ("reverb@1", reverb (50, c.seconds, c.damp), c.sampleRate);
    // Twice the decay time is about 120 dB of fall, so cutting the response off here hardly
    // changes the readings at -25 and -55 dB. For 0.3 s at 48 kHz this is 28800 + 4800 = 33600
    // samples.
    const size_t length = (size_t) (c.sampleRate * c.seconds * 2.0) + 4800;
    const auto out = rig.render (impulse (length));

    // The extra zero element lets the last sample read remaining[n + 1].
    std::vector<double> remaining (length + 1, 0.0);
    // Runs from length - 1 down to 0; the test before the decrement keeps the unsigned index from
    // wrapping. Each entry ends up as the energy from that sample to the end.
    for (size_t n = length; n-- > 0;)
        remaining[n] = remaining[n + 1] + energy (out, n, n + 1);
    auto timeAt = [&] (double db)
    {
        for (size_t n = 0; n < length; ++n)
            if (10.0 * std::log10 (remaining[n] / remaining[0]) < db)
                return (double) n / c.sampleRate;
        // Reached when the level never drops below db, and also for silent output, where 0 / 0
        // gives NaN and the comparison is false. Either way the measured time comes out too small
        // and the lower bound fails.
        return -1.0;
    };
    // The 30 dB span is doubled to stand for 60 dB. An ideal 0.3 s decay crosses at 0.125 s and
    // 0.275 s, giving 2 * 0.15 = 0.3.
    const double measured = 2.0 * (timeAt (-55) - timeAt (-25));
    EXPECT_GT (measured, 0.88 * c.seconds);
    EXPECT_LT (measured, 1.05 * c.seconds);
}

INSTANTIATE_TEST_SUITE_P (Times,
                          ReverbDecay,
                          ::testing::Values (DecayCase { 0.3, 20000, 48000 },
                                             DecayCase { 1, 6000, 48000 },
                                             DecayCase { 1, 2000, 44100 },
                                             DecayCase { 3, 20000, 96000 }));

// Two times under 0.05 s must give identical samples, while 0.05 itself only has to agree within
// 1e-5.
TEST (Reverb, DecayBelowTheFloorActsAsTheFloor)
{
    NodeRig tiny ("reverb@1", reverb (50, 0.01));
    NodeRig below ("reverb@1", reverb (50, 0.04));
    NodeRig floor ("reverb@1", reverb (50, 0.05));
    const auto in = impulse (9600);
    const auto out = tiny.render (in);
    EXPECT_EQ (out.left, below.render (in).left);
    const auto atFloor = floor.render (in);
    for (size_t n = 0; n < out.size(); ++n)
        ASSERT_NEAR (out.left[n], atFloor.left[n], 1e-5) << n;
}

struct ArrivalCase
{
    double size, sampleRate;
    size_t firstLine; // the shortest line, 29.7 ms scaled by size/100 + 0.5, in whole samples
};

class ReverbSize : public ::testing::TestWithParam<ArrivalCase>
{
};

TEST_P (ReverbSize, ScalesTheLinesFromHalfToOneAndAHalf)
{
    const auto& c = GetParam();
    NodeRig rig ("reverb@1", reverb (c.size, 2), c.sampleRate);
    // 4096 samples reach past the latest expected arrival, 2138.
    const auto out = rig.render (impulse (4096));
    EXPECT_EQ (firstNonZero (out.left), c.firstLine);
}

// At 48 kHz, 29.7 ms is 1425.6 samples: size 0 halves it to 712.8, so 713, and size 100 makes it
// 2138.4, so 2138. Size -20 is expected to act as size 0.
INSTANTIATE_TEST_SUITE_P (Sizes,
                          ReverbSize,
                          ::testing::Values (ArrivalCase { 0, 48000, 713 },
                                             ArrivalCase { 50, 48000, 1426 },
                                             ArrivalCase { 100, 48000, 2138 },
                                             ArrivalCase { -20, 48000, 713 },
                                             ArrivalCase { 50, 44100, 1310 }));

TEST (Reverb, PredelayShiftsTheWholeTail)
{
    NodeRig plain ("reverb@1", reverb (30, 1.5, 8000, 0));
    NodeRig delayed ("reverb@1", reverb (30, 1.5, 8000, 10));
    const auto a = plain.render (impulse (12000)).left;
    const auto b = delayed.render (impulse (12000)).left;
    // The subtraction is unsigned, so a delayed tail that arrived too early would wrap to a huge
    // value and fail the check against 480, which is 10 ms at 48 kHz.
    const size_t shift = firstNonZero (b) - firstNonZero (a);
    EXPECT_NEAR ((double) shift, 480.0, 1.0);
    // Uses the measured shift rather than 480, so the one sample of rounding allowed above does
    // not upset the exact comparison.
    for (size_t n = 0; n + shift < b.size(); ++n)
        ASSERT_EQ (b[n + shift], a[n]) << n;
}

TEST (Reverb, WidthZeroGivesAMonoTail)
{
    NodeRig rig ("reverb@1", reverb (60, 1, 8000, 0, 0));
    const auto out = rig.render (noise (4800, 0.5f));
    // Silence would also have equal channels, so the tail must first be shown to carry energy. The
    // input channels differ, so the match has to come from the width setting.
    EXPECT_GT (energy (out, 0, out.size()), 1.0);
    EXPECT_EQ (out.left, out.right);
}

TEST (Reverb, MixZeroIsTheDryInput)
{
    NodeRig rig ("reverb@1", reverb (80, 5, 12000, 50, 100, 0));
    const auto in = noise (4096, 0.9f);
    const auto out = rig.render (in);
    EXPECT_EQ (out.left, in.left);
    EXPECT_EQ (out.right, in.right);
}

TEST (Reverb, LongestSettingsStayStable)
{
    const double rate = 48000;
    NodeRig rig ("reverb@1", reverb (100, 20, 20000), rate);

    // Full-scale noise for two seconds keeps the tail bounded and finite ...
    const auto loud = rig.render (noise ((size_t) (2 * rate), 1.0f));
    for (float v : loud.left)
        ASSERT_TRUE (std::isfinite (v) && std::fabs (v) < 20.0f);

    // ... and once the input stops, every second holds less energy than the one before.
    const auto tail = rig.render (Stereo ((size_t) (8 * rate)));
    // Second 0 is the baseline for the loop. With a 20 s decay, eight seconds lose only about 24
    // dB, so the energy stays well above zero and a strict decrease can be asked for.
    double previous = energy (tail, 0, (size_t) rate);
    for (int second = 1; second < 8; ++second)
    {
        const double e = energy (tail, (size_t) (second * rate), (size_t) ((second + 1) * rate));
        EXPECT_LT (e, previous) << "second " << second;
        previous = e;
    }
}

// The same noise is rendered twice on one rig. Any tail left from the first pass would add to the
// second and break the exact match.
TEST (Reverb, ResetClearsTheNetwork)
{
    NodeRig rig ("reverb@1", reverb (40, 2, 5000, 20));
    const auto in = noise (2048, 0.5f);
    const auto first = rig.render (in);
    rig.get().reset();
    EXPECT_EQ (rig.render (in).left, first.left);
}
