/*
 * Measures the time stretcher from outside, with synthetic sines and clicks whose pitch and
 * position after stretching can be computed. The usual path is configured, then an optional
 * transposition, then stretch, which seeks once and feeds the source block by block. Results are
 * judged by peak position, zero-crossing frequency and the stretcher's count of silent output
 * samples. The last test calls the stretcher directly with buffers made beforehand, because the
 * helpers allocate and would spoil the counts.
 */
#include "audio/stretch/TimeStretcher.h"

#include "../support/RealtimeHooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockCap = 4096;

/** Planar audio with the pointer arrays the stretcher takes. */
struct Planar
{
    Planar (int channels, int samples)
        : data ((size_t) channels, std::vector<float> ((size_t) samples, 0.0f))
    {
        for (auto& c : data)
            ptrs.push_back (c.data());
    }
    // Builds a new vector on every call. Used as a temporary in a call's arguments, it lives until
    // that call returns.
    std::vector<const float*> from (int offset) const
    {
        std::vector<const float*> p;
        for (auto& c : data)
            p.push_back (c.data() + offset);
        return p;
    }
    std::vector<float*> to (int offset)
    {
        std::vector<float*> p;
        for (auto& c : data)
            p.push_back (c.data() + offset);
        return p;
    }
    std::vector<std::vector<float>> data;
    // Points into data. Moving a Planar keeps these valid, since the channel storage moves along,
    // but a copy would still point at the source's samples.
    std::vector<float*> ptrs;
};

Planar sine (int channels, int samples, double hz)
{
    Planar p (channels, samples);
    for (auto& c : p.data)
        for (int i = 0; i < samples; ++i)
            c[(size_t) i] = 0.5f * (float) std::sin (2.0 * M_PI * hz * i / rate);
    return p;
}

bool configured (zb::dsp::TimeStretcher& s, int channels)
{
    // A block of 0.12 s and an interval of 0.03 s, as the preview voice asks.
    return s.configure (channels, (int) (rate * 0.12), (int) (rate * 0.03), rate, 4 * blockCap + 16, blockCap);
}

int seekLength (const zb::dsp::TimeStretcher& s, double playbackRate)
{
    // Output latency is counted in output samples, so it is scaled to source samples: at rate 2,
    // 1000 of them use up 2000 of the source. Set the transposition before calling this, as the
    // output latency is read as it stands.
    return (int) ((float) s.outputLatency() * (float) playbackRate + (float) s.inputLatency());
}

/** Seeks at sample 0 of the source and renders outSamples at playbackRate in blocks. */
Planar stretch (zb::dsp::TimeStretcher& s, const Planar& src, double playbackRate, int block, int outSamples)
{
    const int channels = (int) src.data.size();
    // The last block may run past outSamples, so there is room for one more: 48000 samples in
    // blocks of 512 take 94 blocks, which write 48128.
    Planar out (channels, outSamples + block);
    const int q = seekLength (s, playbackRate);
    s.outputSeek (src.from (0).data(), q, playbackRate);
    // The seek has already taken the first q source samples, so feeding goes on right after them.
    // The source must be long enough for all that follows; nothing here checks its end.
    double pos = q, frac = 0.0;
    for (int done = 0; done < outSamples; done += block)
    {
        // Carries the fraction over so that rounding doesn't shift the rate. At rate 1.3 and
        // blocks of 32, 41.6 samples are due: 41 are fed and 0.6 is kept, then 42.2 are due and 42
        // are fed.
        const double need = block * playbackRate + frac;
        const int count = (int) need;
        frac = need - count;
        s.process (src.from ((int) pos).data(), count, out.to (done).data(), block);
        pos += count;
    }
    return out;
}

/** Frequency from the zero crossings of the stretch [from, to). */
double frequency (const std::vector<float>& x, int from, int to)
{
    int crossings = 0;
    for (int i = from + 1; i < to; ++i)
        if ((x[(size_t) i - 1] < 0.0f) != (x[(size_t) i] < 0.0f))
            ++crossings;
    // A period has two crossings. Over the 32000 samples used below, one crossing more or less
    // changes the result by 0.75 Hz.
    return crossings / 2.0 / ((to - from) / rate);
}

TEST (TimeStretcher, RefusesArgumentsOutOfRange)
{
    struct Row
    {
        int channels, block, interval;
        double sampleRate;
        int maxIn, maxOut;
        bool ok;
    };
    // The rows vary one argument at a time from a good set. Channels are tested on both sides of
    // the limits: 1 and 8 pass, 0 and 9 don't.
    const Row rows[] = {
        { 2, 5760, 1440, 48000, 1024, 512, true },
        { 1, 5292, 1323, 44100, 1024, 512, true },
        { 8, 5760, 1440, 96000, 1024, 512, true },
        { 0, 5760, 1440, 48000, 1024, 512, false },
        { 9, 5760, 1440, 48000, 1024, 512, false },
        { 2, 0, 1440, 48000, 1024, 512, false },
        { 2, 5760, 0, 48000, 1024, 512, false },
        { 2, 5760, 1440, 0, 1024, 512, false },
        { 2, 5760, 1440, 400000, 1024, 512, false },
        { 2, 5760, 1440, 48000, 0, 512, false },
        { 2, 5760, 1440, 48000, 1024, 0, false },
    };
    for (const auto& r : rows)
    {
        zb::dsp::TimeStretcher s;
        EXPECT_EQ (s.configure (r.channels, r.block, r.interval, r.sampleRate, r.maxIn, r.maxOut), r.ok)
            << r.channels << " channels, rate " << r.sampleRate;
        EXPECT_EQ (s.isConfigured(), r.ok);
    }
}

TEST (TimeStretcher, ReportsItsLatencies)
{
    for (double r : { 44100.0, 48000.0, 96000.0 })
    {
        zb::dsp::TimeStretcher s;
        ASSERT_TRUE (s.configure (2, (int) (r * 0.12), (int) (r * 0.03), r, 4096, 512));
        EXPECT_GT (s.inputLatency(), 0);
        for (int semis : { -12, 0, 12 })
        {
            // Set before each reading, since the output latency may depend on the transposition
            // while the maximum must cover all of them.
            s.setTransposeSemitones ((float) semis);
            EXPECT_GT (s.outputLatency(), 0);
            EXPECT_LE (s.outputLatency(), s.maxOutputLatency());
            std::cout << "rate " << r << ", " << semis << " semitones: input latency " << s.inputLatency()
                      << ", output latency " << s.outputLatency() << "\n";
        }
    }
}

// A click after the seek point comes out where the playback rate puts it.
TEST (TimeStretcher, SeekAlignsTheOutputWithItsFirstSample)
{
    for (double playbackRate : { 1.0, 2.0, 0.5 })
    {
        zb::dsp::TimeStretcher s;
        ASSERT_TRUE (configured (s, 1));
        Planar src (1, 200000);
        const int click = 12000;
        // A small triangle of 0.4, 0.7, 1, 0.7, 0.4 with its top at the click.
        for (int i = -2; i <= 2; ++i)
            src.data[0][(size_t) (click + i)] = 1.0f - 0.3f * std::abs (i);
        const auto out = stretch (s, src, playbackRate, 512, 40000);

        const auto& y = out.data[0];
        // Compares magnitudes, so a click that comes out inverted is found as well.
        const auto peak = std::max_element (y.begin(), y.begin() + 40000, [] (float a, float b)
                                            { return std::abs (a) < std::abs (b); });
        // Sample 12000 is due at 6000 at rate 2 and at 24000 at rate 0.5. The tolerance of 200
        // samples is about 4 ms.
        const double expected = click / playbackRate;
        EXPECT_NEAR ((double) (peak - y.begin()), expected, 200.0) << "rate " << playbackRate;
        EXPECT_EQ (s.silentOutputSamples(), 0);
    }
}

TEST (TimeStretcher, KeepsDeliveringAtEveryRateTranspositionAndBlockSize)
{
    // Sixteen seconds, for the greediest case: at rate 4, twelve blocks of 4096 read 196608
    // samples after the seek.
    const Planar src = sine (2, 4 * 48000 * 4, 220.0);
    for (double playbackRate : { 0.25, 0.5, 1.0, 1.3, 2.0, 4.0 })
        for (int semis : { -12, -5, 0, 7, 12 })
            for (int block : { 32, 512, 4096 })
            {
                zb::dsp::TimeStretcher s;
                ASSERT_TRUE (configured (s, 2));
                s.setTransposeSemitones ((float) semis);
                stretch (s, src, playbackRate, block, 48000);
                EXPECT_EQ (s.silentOutputSamples(), 0) << "rate " << playbackRate << " semitones " << semis << " block " << block;
            }
}

TEST (TimeStretcher, TransposesWithoutChangingTheTempoAndStretchesWithoutChangingThePitch)
{
    struct Row
    {
        double playbackRate;
        int semis;
        double hz;
    };
    // The expected pitch follows the transposition alone, whatever the rate: 3 semitones are a
    // quarter of an octave, so 440 Hz becomes about 523 Hz even at rate 1.3.
    const Row rows[] = { { 1.0, 12, 880.0 }, { 1.0, -12, 220.0 }, { 1.0, 7, 440.0 * std::pow (2.0, 7.0 / 12.0) }, { 2.0, 0, 440.0 }, { 0.5, 0, 440.0 }, { 1.3, 3, 440.0 * std::pow (2.0, 0.25) } };
    const Planar src = sine (1, 48000 * 6, 440.0);
    for (const auto& r : rows)
    {
        zb::dsp::TimeStretcher s;
        ASSERT_TRUE (configured (s, 1));
        s.setTransposeSemitones ((float) r.semis);
        const auto out = stretch (s, src, r.playbackRate, 512, 48000);
        // Skips the first 8000 samples, where the output is still settling. The 2 % allowed is
        // well below the 6 % of one semitone.
        EXPECT_NEAR (frequency (out.data[0], 8000, 40000), r.hz, r.hz * 0.02) << "rate " << r.playbackRate << " semitones " << r.semis;
    }
}

TEST (TimeStretcher, FlushPlaysOutTheTailThenSilence)
{
    zb::dsp::TimeStretcher s;
    ASSERT_TRUE (configured (s, 1));
    const Planar src = sine (1, 48000, 440.0);
    stretch (s, src, 1.0, 512, 8192);
    // The last flush starts at 47616 and ends at 48128, past the 48000 asked for.
    Planar tail (1, 48000 + 512);
    for (int done = 0; done < 48000; done += 512)
        s.flush (tail.to (done).data(), 512, 1.0);
    const auto& y = tail.data[0];
    // 256 samples hold two periods of 440 Hz, so a positive peak is among them.
    EXPECT_GT (*std::max_element (y.begin(), y.begin() + 256), 0.1f) << "the held-back output comes first";
    EXPECT_LT (*std::max_element (y.begin() + 24000, y.end()), 1e-3f) << "then silence";
}

TEST (TimeStretcher, AudioThreadCallsNeitherAllocateNorLock)
{
    // The counter itself works.
    {
        // Where the hooks are active, a deliberate allocation must be seen; otherwise the zeros at
        // the end would mean nothing.
        zb::testing::RealtimeScope scope;
        std::vector<int> v (100);
        if (zb::testing::hooksActive)
        {
            EXPECT_GE (scope.report().allocations, 1);
        }
    }

    zb::dsp::TimeStretcher s;
    ASSERT_TRUE (configured (s, 2));
    // Forty seconds, while pos wraps at twenty, so a read that starts just before the wrap still
    // ends inside the source.
    const Planar src = sine (2, 48000 * 40, 330.0);
    Planar out (2, blockCap);

    const float* in[2] {};
    // Refills one shared pair of pointers instead of calling Planar::from, which would allocate
    // inside the counted scope. The result holds until the next call.
    auto at = [&] (int pos)
    {
        in[0] = src.data[0].data() + pos;
        in[1] = src.data[1].data() + pos;
        return in;
    };

    // Opened after the stretcher is configured and the buffers exist, as those steps may allocate.
    zb::testing::RealtimeScope scope;
    int pos = 0;
    for (int pass = 0; pass < 3; ++pass)
    {
        // Seeks at both ends of the ratio range, ratio sweeps and transposition changes at
        // every block, block sizes from 1 to the capacity, then the tail.
        for (double playbackRate : { 4.0, 0.25, 1.0 })
        {
            s.outputSeek (at (pos), seekLength (s, playbackRate), playbackRate);
            for (int b = 0; b < 80; ++b)
            {
                // Rises evenly in pitch terms from 0.25 at b = 0 to 4 at b = 39, then jumps back
                // and repeats.
                const double r = 0.25 * std::pow (16.0, (b % 40) / 39.0);
                // Spreads the sizes over the range, with 789 at b = 5 for one. At b = 0 it is 1,
                // and a quarter of that rounds down to 0, so process is also called with no input.
                const int block = std::max (1, (b * 977) % blockCap);
                const int count = (int) (block * r);
                s.setTransposeSemitones ((float) ((b % 25) - 12));
                s.process (at (pos), count, out.ptrs.data(), block);
                pos = (pos + count) % (48000 * 20);
            }
            s.flush (out.ptrs.data(), 512, playbackRate);
        }
    }
    // Taken before the assertions, so that nothing they do is counted.
    const auto report = scope.report();
    EXPECT_EQ (report.allocations, 0);
    EXPECT_EQ (report.frees, 0);
    EXPECT_EQ (report.locks, 0);
}
} // namespace
