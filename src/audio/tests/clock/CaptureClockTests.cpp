/*
 * Checks when a capture armed for bars or seconds begins, how many samples it takes and what is
 * kept when it ends, by feeding the clock blocks from a simulated host. A test arms the clock,
 * then mostly lets runBlocks hand it one transport block after another and add up the returned
 * steps. The transport is read before it moves on, so a block carries the position of its first
 * sample. At the default 48 kHz, 120 BPM and 4/4, a quarter note is 24000 samples and a bar 96000,
 * which most expected numbers build on.
 */
#include "audio/clock/CaptureClock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zb
{
namespace
{
    /** A host transport advancing block by block at a fixed tempo. */
    struct Transport
    {
        double rate = 48000.0;
        std::optional<double> tempo = 120.0;
        std::optional<double> ppq = 0.0;
        TimeSignature signature { 4, 4 };
        bool playing = true;
        bool offline = false;

        CaptureBlock block (int n) const
        {
            CaptureBlock b;
            b.numSamples = n;
            b.sampleRate = rate;
            b.playing = playing;
            b.offline = offline;
            b.ppq = ppq;
            b.tempo = tempo;
            b.signature = signature;
            return b;
        }

        void advance (int n)
        {
            // Counts in quarter notes: 480 samples at 48 kHz are 0.01 s, which at 120 BPM is 0.02.
            // Without a tempo the position still moves, at 120; without a position there is
            // nothing to move.
            if (ppq)
                *ppq += n / rate * tempo.value_or (120.0) / 60.0;
        }
    };

    /** What a run of blocks gave: where the capture started (in samples from the run's start),
    how much it wrote and how it ended. */
    struct Run
    {
        int64_t start = -1;
        int64_t written = 0;
        bool finished = false;
        bool discard = false;
        int64_t length = 0;
    };

    Run runBlocks (CaptureClock& clock, Transport& transport, int blocks, int n = 512, int64_t elapsedBefore = 0)
    {
        Run run;
        int64_t elapsed = elapsedBefore;
        for (int i = 0; i < blocks && ! run.finished; ++i)
        {
            const auto step = clock.advance (transport.block (n));
            // The offset is counted within the block. With 48000 samples to wait and blocks of
            // 512, block 93 begins at 47616 and the offset is 384.
            if (step.started)
                run.start = elapsed + step.offset;
            run.written += step.count;
            if (step.finished)
            {
                run.finished = true;
                run.discard = step.discard;
                run.length = step.length;
                clock.reset();
            }
            transport.advance (n);
            elapsed += n;
        }
        return run;
    }

    TEST (CaptureClock, ClampsTargets)
    {
        CaptureClock clock;
        // Bars are held to 1 to 16 and seconds to 1 to 60; values inside come back unchanged,
        // which is why 3.2 can be compared exactly.
        const std::pair<int, int> bars[] = { { 0, 1 }, { 4, 4 }, { 20, 16 }, { -3, 1 } };
        for (const auto& [asked, kept] : bars)
        {
            clock.armBars (asked);
            EXPECT_EQ (clock.bars, kept);
            EXPECT_TRUE (clock.barsMode);
            EXPECT_EQ (clock.state, CaptureClock::armed);
        }
        const std::pair<double, double> seconds[] = { { 0.5, 1.0 }, { 90.0, 60.0 }, { 3.2, 3.2 } };
        for (const auto& [asked, kept] : seconds)
        {
            clock.armSeconds (asked);
            EXPECT_EQ (clock.seconds, kept);
            EXPECT_FALSE (clock.barsMode);
        }
    }

    TEST (CaptureClock, BarsStartOnTheNextBarLineAndLastExactlyTheirLength)
    {
        // 4/4 at 120 BPM and 48 kHz: a bar is 96000 samples. Armed half way through bar 1.
        CaptureClock clock;
        Transport transport;
        transport.ppq = 2.0;
        clock.armBars (2);
        const auto run = runBlocks (clock, transport, 1000);
        EXPECT_EQ (run.start, 48000);
        EXPECT_EQ (run.written, 192000);
        EXPECT_TRUE (run.finished);
        EXPECT_FALSE (run.discard);
        EXPECT_EQ (run.length, 192000);
    }

    TEST (CaptureClock, StartsAtTheSampleOfTheBarLineAtEveryTempoAndRate)
    {
        struct Case
        {
            double tempo, rate, ppq;
        };
        const Case cases[] = { { 120.0, 48000.0, 3.9 }, { 97.3, 44100.0, 1.234 }, { 174.0, 96000.0, 0.5 }, { 60.0, 48000.0, 4.0 } };
        for (const auto& c : cases)
        {
            CaptureClock clock;
            Transport transport;
            transport.rate = c.rate;
            transport.tempo = c.tempo;
            transport.ppq = c.ppq;
            clock.armBars (1);
            const auto run = runBlocks (clock, transport, 4000, 333);
            const double spq = c.rate * 60.0 / c.tempo;
            // Position 3.9 leaves 0.1 quarter notes, 2400 samples. Position 4.0 is on the line and
            // must give 0; the 1e-12 keeps a quotient that rounding has pushed just past a whole
            // bar from being lifted to the next one.
            const auto expectedStart = roundToSample ((std::ceil (c.ppq / 4.0 - 1e-12) * 4.0 - c.ppq) * spq);
            EXPECT_EQ (run.start, expectedStart) << c.tempo << " BPM at " << c.rate;
            EXPECT_EQ (run.length, roundToSample (4.0 * spq)) << c.tempo << " BPM at " << c.rate;
        }
    }

    TEST (CaptureClock, WithoutPpqStartsAtOnceAndWithoutTempoCountsAt120)
    {
        CaptureClock clock;
        Transport transport;
        transport.ppq.reset();
        transport.tempo.reset();
        clock.armBars (1);
        const auto run = runBlocks (clock, transport, 1000);
        EXPECT_EQ (run.start, 0);
        EXPECT_EQ (run.length, 96000);
        EXPECT_EQ (clock.startTempo, 0.0);
    }

    TEST (CaptureClock, WaitsWhileTheTransportIsStoppedOrOffline)
    {
        CaptureClock clock;
        Transport transport;
        // Position 0 is a bar line, where a playing transport would start the capture at once, so
        // here the stopped transport is what holds it back.
        transport.playing = false;
        clock.armBars (1);
        EXPECT_EQ (runBlocks (clock, transport, 10).start, -1);
        transport.playing = true;
        transport.offline = true;
        EXPECT_EQ (runBlocks (clock, transport, 10).start, -1);
        EXPECT_EQ (clock.state, CaptureClock::armed);
    }

    // The clock writes on through the unfinished bar and cuts it off only in the length: after 2.5
    // bars 240000 samples are written and 192000 kept. Half a bar leaves no whole bar, so that
    // capture is discarded.
    TEST (CaptureClock, TransportStopKeepsWholeBarsOnly)
    {
        struct Case
        {
            double barsPlayed;
            int64_t kept;
            bool discard;
        };
        const Case cases[] = { { 2.5, 2 * 96000, false }, { 0.5, 0, true }, { 3.9, 3 * 96000, false } };
        for (const auto& c : cases)
        {
            CaptureClock clock;
            Transport transport;
            clock.armBars (4);
            const int n = 480;
            const int blocks = (int) std::llround (c.barsPlayed * 96000 / n);
            auto run = runBlocks (clock, transport, blocks, n);
            ASSERT_FALSE (run.finished);
            transport.playing = false;
            const auto step = clock.advance (transport.block (n));
            EXPECT_TRUE (step.finished);
            EXPECT_EQ (step.count, 0);
            EXPECT_EQ (step.length, c.kept) << c.barsPlayed;
            EXPECT_EQ (step.discard, c.discard) << c.barsPlayed;
        }
    }

    TEST (CaptureClock, SecondsStoppedEarlyKeepWhatWasWritten)
    {
        CaptureClock clock;
        Transport transport;
        clock.armSeconds (10.0);
        runBlocks (clock, transport, 300); // 3.2 s
        // The request takes effect in the next advance. That block adds no samples, so the length
        // is the 153600 already written, with no cut to a whole unit as for bars.
        clock.requestStop();
        const auto step = clock.advance (transport.block (512));
        EXPECT_TRUE (step.finished);
        EXPECT_EQ (step.length, 300 * 512);
        EXPECT_FALSE (step.discard);
    }

    TEST (CaptureClock, SecondsEndOnTheTargetSample)
    {
        CaptureClock clock;
        Transport transport;
        transport.ppq = 1.0; // seconds start at once, not on a bar line
        clock.armSeconds (1.5);
        const auto run = runBlocks (clock, transport, 1000, 1000);
        EXPECT_EQ (run.start, 0);
        EXPECT_EQ (run.written, 72000);
        EXPECT_EQ (run.length, 72000);
    }

    // Requests are seen even while the transport stands still. Nothing has been recorded, so a
    // stop discards just like a cancel, and the clock is idle again without a reset.
    TEST (CaptureClock, CancelAndStopWhileArmedDiscard)
    {
        for (const bool cancel : { true, false })
        {
            CaptureClock clock;
            Transport transport;
            transport.playing = false;
            clock.armBars (2);
            if (cancel)
                clock.requestCancel();
            else
                clock.requestStop();
            const auto step = clock.advance (transport.block (512));
            EXPECT_TRUE (step.finished);
            EXPECT_TRUE (step.discard);
            EXPECT_EQ (clock.state, CaptureClock::idle);
        }
    }

    TEST (CaptureClock, CancelWhileRecordingDiscardsAtTheNextBlock)
    {
        CaptureClock clock;
        Transport transport;
        clock.armBars (4);
        // 102400 samples, past the first bar: a stop would keep 96000 of them, a cancel keeps
        // none.
        runBlocks (clock, transport, 200);
        ASSERT_EQ (clock.state, CaptureClock::recording);
        clock.requestCancel();
        const auto step = clock.advance (transport.block (512));
        EXPECT_TRUE (step.finished);
        EXPECT_TRUE (step.discard);
        EXPECT_EQ (step.count, 0);
    }

    TEST (CaptureClock, ATempoChangeChangesTheSamplesTheRemainingBarsTake)
    {
        // One bar at 120 BPM, then the host goes to 60 BPM for the second.
        CaptureClock clock;
        Transport transport;
        clock.armBars (2);
        auto run = runBlocks (clock, transport, 200, 480); // 96000 samples: bar 1 done
        transport.tempo = 60.0;
        // At 60 BPM a quarter note takes 48000 samples, so the second bar takes 192000. The length
        // covers the whole capture, both runs, not just this one.
        auto rest = runBlocks (clock, transport, 1000, 480, 96000);
        EXPECT_EQ (run.written + rest.written, 96000 + 192000);
        EXPECT_EQ (rest.length, 96000 + 192000);
    }

    TEST (CaptureClock, ProgressCountsBarsOrSeconds)
    {
        CaptureClock clock;
        Transport transport;
        clock.armBars (4);
        runBlocks (clock, transport, 300, 480); // 1.5 bars
        EXPECT_NEAR (clock.progress(), 1.5, 1e-9);
        // Arming in the middle of a recording drops it and counts from nothing: 100 blocks of 480
        // are 48000 samples, 1.0 s.
        clock.armSeconds (10.0);
        runBlocks (clock, transport, 100, 480);
        EXPECT_NEAR (clock.progress(), 1.0, 1e-9);
    }

    TEST (CaptureClock, EndFromTheMessageThreadActsAsAStop)
    {
        CaptureClock clock;
        Transport transport;
        clock.armBars (4);
        runBlocks (clock, transport, 500, 480); // 2.5 bars
        // Gives the finishing step directly, without another block, and keeps whole bars as a
        // transport stop does. The caller resets the clock itself.
        auto step = clock.end (false);
        EXPECT_TRUE (step.finished);
        EXPECT_EQ (step.length, 2 * 96000);
        clock.reset();

        // The transport now stands at 10.0, so the capture waits 48000 samples for the line at
        // 12.0 and then records two whole bars, which end (true) throws away.
        clock.armBars (4);
        runBlocks (clock, transport, 500, 480);
        step = clock.end (true);
        EXPECT_TRUE (step.discard);
    }
} // namespace
} // namespace zb
