/*
 * Runs captures through the whole processor: a start is armed, recorded by the audio callback,
 * written to a WAV file and collected as a result that the test pops. The input is a ramp whose
 * value names its own sample, so reading the file back shows exactly which part of the input was
 * kept. The tests call the audio callback and the message loop themselves, which lets them hold a
 * capture in a given state or stop either side. Collecting comes before popping, by an explicit
 * call, by a later start or by pumping the message loop long enough for the timer.
 */
#include "ProcessorFixture.h"

#include "audio/tests/support/WriterStaller.h"

#include "bridge/folders/AppFolders.h"

#include <cmath>
#include <thread>

namespace zb::test
{
namespace
{
    // Gives null when the file can't be opened or isn't a readable WAV, so callers assert on the
    // reader before using it.
    std::unique_ptr<juce::AudioFormatReader> readWav (const juce::String& path)
    {
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileInputStream> (juce::File (path));
        if (! stream->openedOk())
            return nullptr;
        // The stream is released because the reader takes ownership of it; true has the stream
        // deleted also when no reader can be made.
        return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (stream.release(), true));
    }

    using Staller = zb::testing::WriterStaller;

    class CaptureTest : public ProcessorTest
    {
    protected:
        /** Runs blocks until the audio thread ends the capture, then collects it. */
        CaptureResult runToResult (int maxBlocks, int n = 512)
        {
            // The state is looked at before each block, so no block runs after the capture has
            // ended, and maxBlocks bounds the wait for one that never ends.
            for (int block = 0; block < maxBlocks && processor->getCaptureStatus().state != "idle"; ++block)
                runPaced (1, n);
            processor->collectFinishedCapture();
            auto result = processor->popCaptureResult();
            EXPECT_TRUE (result.has_value());
            // A missing result has already failed the test above; the default value just lets the
            // caller go on without reading an empty optional.
            return result.value_or (CaptureResult {});
        }

        // Asks the processor for its session id, so it can't be called once the processor is gone.
        juce::File capturesFolder() const { return sessionFolder (processor->getLocalSessionId()).getChildFile ("captures"); }
    };

    TEST_F (CaptureTest, BarsStartOnTheBarLineAndKeepExactlyTheirLength)
    {
        head.ppq = 2.0; // half way through bar 1: the next bar line is 48000 samples away
        ASSERT_EQ (processor->startCapture (2, 0.0, "My take"), "");
        EXPECT_EQ (processor->getCaptureStatus().state, "armed");

        run (100);
        EXPECT_EQ (processor->getCaptureStatus().state, "recording");
        EXPECT_TRUE (processor->isCaptureRecording());
        const auto result = runToResult (1000);

        EXPECT_FALSE (result.discarded);
        EXPECT_FALSE (result.overflowed);
        EXPECT_EQ (result.name, "My take");
        EXPECT_EQ (result.bars, 2);
        // Two bars of four quarters at 120 BPM are 8 × 0.5 s = 4 s, or 192000 samples at 48000 Hz.
        EXPECT_DOUBLE_EQ (result.seconds, 4.0);
        EXPECT_EQ (result.tempo, 120.0);
        EXPECT_EQ (result.sampleRate, 48000.0);
        EXPECT_EQ (result.channels, 2);
        EXPECT_EQ (result.signature.numerator, 4);

        const juce::File file (result.file);
        EXPECT_EQ (file.getParentDirectory(), capturesFolder());
        EXPECT_TRUE (file.getFileName().startsWith ("My take "));
        EXPECT_TRUE (file.getFileName().endsWith (".wav"));

        auto reader = readWav (result.file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, 192000);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->bitsPerSample, 32u);
        EXPECT_EQ (reader->metadataValues["ISFT"], "Zembroline plugin");
        juce::AudioBuffer<float> audio (2, 192000);
        reader->read (&audio, 0, 192000, 0, true, true);
        // Sample 0 of the file must be input sample 48000, the one on the bar line. The points
        // around 0 and 511 catch an offset by one or a slip at a block's edge, and 191999 proves
        // that the end is right too.
        for (const int i : { 0, 1, 511, 100000, 191999 })
        {
            EXPECT_EQ (audio.getSample (0, i), rampSample (0, 48000 + i)) << i;
            EXPECT_EQ (audio.getSample (1, i), rampSample (1, 48000 + i)) << i;
        }
        EXPECT_EQ (processor->getCaptureStatus().state, "idle");
    }

    TEST_F (CaptureTest, NoTargetGivesTenSecondsAndAnEmptyNameGivesCapture)
    {
        ASSERT_EQ (processor->startCapture (0, 0.0, ""), "");
        // Ten seconds are 480 blocks of 1000, well inside the bound of 2000.
        const auto result = runToResult (2000, 1000);
        EXPECT_EQ (result.name, "");
        EXPECT_EQ (result.bars, 0);
        EXPECT_DOUBLE_EQ (result.seconds, 10.0);
        EXPECT_TRUE (juce::File (result.file).getFileName().startsWith ("capture "));
        auto reader = readWav (result.file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, 480000);
    }

    TEST_F (CaptureTest, NamesBecomeLegalFileNames)
    {
        ASSERT_EQ (processor->startCapture (0, 1.0, "a/b:c*?"), "");
        const auto result = runToResult (200, 1000);
        // The result keeps the name as it was typed; only the file name is made legal. A slash
        // left in it would put the file into another folder, which the next check would notice.
        EXPECT_EQ (result.name, "a/b:c*?");
        EXPECT_EQ (juce::File (result.file).getParentDirectory(), capturesFolder());
    }

    TEST_F (CaptureTest, ASecondStartIsRefusedWhilePendingArmedOrRecording)
    {
        ASSERT_EQ (processor->startCapture (4, 0.0, "one"), "");
        // No block has run yet, so the audio thread doesn't know about the first capture. The
        // refusal must already hold in this pending state, before the status can follow from a
        // block.
        EXPECT_EQ (processor->startCapture (4, 0.0, "two"), "A capture is already running");
        head.playing = false;
        // One block with the host stopped takes the command but finds nothing to record, which
        // leaves the capture armed.
        run (1);
        EXPECT_EQ (processor->getCaptureStatus().state, "armed");
        EXPECT_EQ (processor->startCapture (4, 0.0, "two"), "A capture is already running");
        head.playing = true;
        head.ppq.reset(); // starts at once
        run (1);
        EXPECT_EQ (processor->getCaptureStatus().state, "recording");
        EXPECT_EQ (processor->startCapture (4, 0.0, "two"), "A capture is already running");
    }

    TEST_F (CaptureTest, StopWithoutAnyAudioBlockWithdrawsTheCommandAtOnce)
    {
        ASSERT_EQ (processor->startCapture (2, 0.0, "never"), "");
        // With no block since the start, nobody has taken the command, and the stop can end the
        // capture right here. Its result is ready to pop without a collect, and no file is left
        // behind.
        processor->stopCapture();
        EXPECT_EQ (processor->getCaptureStatus().state, "idle");
        const auto result = processor->popCaptureResult();
        ASSERT_TRUE (result.has_value());
        EXPECT_TRUE (result->discarded);
        EXPECT_EQ (result->file, "");
        EXPECT_EQ (result->name, "never");
        EXPECT_EQ (capturesFolder().getNumberOfChildFiles (juce::File::findFiles), 0);
        EXPECT_EQ (processor->startCapture (2, 0.0, "again"), "") << "the withdrawn capture no longer blocks a start";
    }

    TEST_F (CaptureTest, StopWhileArmedAndNeverPlayedDiscards)
    {
        ASSERT_EQ (processor->startCapture (1, 0.0, "before"), "");
        // This first capture leaves a tempo of 120 behind, which the discarded one below must not
        // report as its own.
        ASSERT_EQ (runToResult (1000).tempo, 120.0);

        head.playing = false;
        ASSERT_EQ (processor->startCapture (2, 0.0, "armed"), "");
        // These blocks let the audio thread take the command and arm it, unlike the test above,
        // where the command was still pending. The stop therefore needs another block to take
        // effect, and runToResult supplies it.
        run (3);
        processor->stopCapture();
        const auto result = runToResult (3);
        EXPECT_TRUE (result.discarded);
        EXPECT_EQ (result.file, "");
        EXPECT_EQ (result.tempo, 0.0) << "not the tempo of the capture before";
        EXPECT_EQ (processor->getCaptureStatus().state, "idle");
        EXPECT_EQ (capturesFolder().getNumberOfChildFiles (juce::File::findFiles), 1) << "only the first capture's file";
    }

    TEST_F (CaptureTest, TransportStopKeepsWholeBars)
    {
        struct Case
        {
            int blocks; // of 480 samples: 200 make a bar
            int bars;
            bool discarded;
        };
        // At 120 BPM a bar is 96000 samples. 500 blocks of 480 are 240000 samples or 2.5 bars, of
        // which 2 are kept; 100 blocks are half a bar, so nothing whole is left and the take is
        // discarded.
        const Case cases[] = { { 500, 2, false }, { 100, 0, true } };
        for (const auto& c : cases)
        {
            head.playing = true;
            // The first case leaves the host partway through a bar. Without this the second
            // capture would wait for a bar line and its blocks would not all be recorded.
            head.ppq = 0.0;
            ASSERT_EQ (processor->startCapture (4, 0.0, "stop"), "");
            run (c.blocks, 480);
            // The stop is seen only in the next block, so runToResult gets two blocks to let the
            // capture end.
            head.playing = false;
            const auto result = runToResult (2, 480);
            EXPECT_EQ (result.discarded, c.discarded) << c.blocks;
            EXPECT_EQ (result.bars, c.bars) << c.blocks;
            if (! c.discarded)
            {
                auto reader = readWav (result.file);
                ASSERT_NE (reader, nullptr);
                EXPECT_EQ (reader->lengthInSamples, c.bars * 96000);
            }
        }
    }

    TEST_F (CaptureTest, CancelReplacesAStopTheAudioThreadHasNotTaken)
    {
        ASSERT_EQ (processor->startCapture (4, 0.0, "x"), "");
        run (300);
        processor->stopCapture();
        // No block runs between the two calls, so the stop is still waiting when the cancel
        // arrives. The cancel must win, even though a plain stop may keep what was recorded.
        processor->cancelCapture();
        const auto result = runToResult (2);
        EXPECT_TRUE (result.discarded);
        EXPECT_EQ (result.file, "");
    }

    TEST_F (CaptureTest, AStartRightAfterAnEndQueuesBothResults)
    {
        ASSERT_EQ (processor->startCapture (1, 0.0, "first"), "");
        // Waits for the end without collecting, so the first capture's result is still outstanding
        // when the second start comes.
        while (processor->getCaptureStatus().state != "idle")
            run (1);
        ASSERT_EQ (processor->startCapture (1, 0.0, "second"), "");
        // Popped without an explicit collect: by the time the second start returns, the first
        // result has to be in the queue, with its file finished and not replaced by the new
        // writer.
        const auto first = processor->popCaptureResult();
        ASSERT_TRUE (first.has_value());
        EXPECT_EQ (first->name, "first");
        EXPECT_FALSE (first->discarded);
        EXPECT_TRUE (juce::File (first->file).existsAsFile());
        const auto second = runToResult (1000);
        EXPECT_EQ (second.name, "second");
        EXPECT_NE (second.file, first->file);
    }

    TEST_F (CaptureTest, TheQueueKeepsTheNewest64Results)
    {
        for (int i = 0; i < 65; ++i)
        {
            // A cancel before any block withdraws the command at once, so each round leaves one
            // result and the next start is accepted.
            ASSERT_EQ (processor->startCapture (1, 0.0, juce::String (i)), "");
            processor->cancelCapture();
        }
        int count = 0;
        juce::String firstName;
        // The results are named "0" to "64". The 65th pushes out the oldest, so the queue holds 64
        // and begins with "1".
        while (auto result = processor->popCaptureResult())
        {
            if (count++ == 0)
                firstName = result->name;
        }
        EXPECT_EQ (count, 64);
        EXPECT_EQ (firstName, "1");
    }

    TEST_F (CaptureTest, ARateChangeCancelsTheCapture)
    {
        ASSERT_EQ (processor->startCapture (4, 0.0, "rate"), "");
        run (10);
        // 0.4 Hz away from the running rate counts as the same rate, so the file's sample rate
        // still holds. The change to 44100 below would mix two rates in one file, hence the
        // discard.
        processor->prepareToPlay (48000.4, 4096); // within half a hertz: goes on
        run (10);
        EXPECT_EQ (processor->getCaptureStatus().state, "recording");
        processor->prepareToPlay (44100.0, 4096);
        const auto result = runToResult (2);
        EXPECT_TRUE (result.discarded);
    }

    TEST_F (CaptureTest, OfflineRenderingEndsTheCapture)
    {
        ASSERT_EQ (processor->startCapture (4, 0.0, "offline"), "");
        run (400, 480); // two bars
        // 400 blocks of 480 are 192000 samples, exactly two of the four bars asked for. Going
        // offline ends the capture early like a stop, so the whole bars are kept and not thrown
        // away.
        processor->setNonRealtime (true);
        const auto result = runToResult (2, 480);
        EXPECT_FALSE (result.discarded);
        EXPECT_EQ (result.bars, 2);
    }

    TEST_F (CaptureTest, BypassedBlocksKeepCapturing)
    {
        ASSERT_EQ (processor->startCapture (1, 0.0, "bypassed"), "");
        // The loop is written out because runToResult can't pass the bypass flag. 300 blocks of
        // 512 are 153600 samples, more than the 96000 of the one bar.
        for (int block = 0; block < 300 && processor->getCaptureStatus().state != "idle"; ++block)
            run (1, 512, true);
        processor->collectFinishedCapture();
        const auto result = processor->popCaptureResult();
        ASSERT_TRUE (result.has_value());
        EXPECT_FALSE (result->discarded);
        EXPECT_EQ (result->bars, 1);
    }

    TEST_F (CaptureTest, AStalledWriterDropsWholeBlocksAndMarksTheResult)
    {
        // The writer thread is shared, so a client that blocks inside its time slice keeps it from
        // emptying the capture's buffer.
        auto thread = CaptureWriter::sharedWriterThread();
        Staller staller;
        thread->addTimeSliceClient (&staller);
        // Waits until the staller really holds the thread. Blocks run before that could still be
        // written, and the buffer might never fill up.
        ASSERT_TRUE (staller.entered.wait (5000));

        ASSERT_EQ (processor->startCapture (0, 8.0, "stalled"), "");
        run (800, 600); // 10 s against a 4 s buffer: whole blocks are dropped
        // The release has to come before the removal, because removing a client waits for a
        // callback of it that is still running. The staller lives on this stack, so it must be off
        // the thread before the test returns.
        staller.release.signal();
        thread->removeTimeSliceClient (&staller);

        processor->collectFinishedCapture();
        const auto result = processor->popCaptureResult();
        ASSERT_TRUE (result.has_value());
        EXPECT_TRUE (result->overflowed);
        auto reader = readWav (result->file);
        ASSERT_NE (reader, nullptr);
        // A block that was cut to fit the free space would leave a length that is no multiple of
        // 600, with a break in the middle of a block.
        EXPECT_EQ (reader->lengthInSamples % 600, 0) << "only whole blocks reach the file";
        EXPECT_LT (reader->lengthInSamples, 8 * 48000);
    }

    TEST_F (CaptureTest, AHostThatStopsCallingTheAudioCallbackStillEndsTheCapture)
    {
        ASSERT_EQ (processor->startCapture (4, 0.0, "stalled host"), "");
        run (300, 480); // 1.5 bars, then no more blocks
        // Only the message loop runs here, so the end has to come from outside the audio callback.
        // Of the 144000 samples recorded, one whole bar of 96000 is kept.
        EXPECT_TRUE (pumpUntil ([&]
                                { return processor->getCaptureStatus().state == "idle"; },
                                6000));
        pumpUntil ([]
                   { return false; },
                   100); // the timer collects in the same tick
        const auto result = processor->popCaptureResult();
        ASSERT_TRUE (result.has_value());
        EXPECT_FALSE (result->discarded);
        EXPECT_EQ (result->bars, 1);

        // Blocks that arrive after the capture was ended must neither revive it nor block the
        // start that follows.
        run (10); // the host comes back: nothing is left to write into
        EXPECT_EQ (processor->getCaptureStatus().state, "idle");
        EXPECT_EQ (processor->startCapture (1, 0.0, "next"), "");
    }

    TEST_F (CaptureTest, AnArmedCaptureWaitsForAnIdleHostUnlessStopped)
    {
        head.playing = false;
        ASSERT_EQ (processor->startCapture (4, 0.0, "waiting"), "");
        run (2);
        // Runs the message loop for 2.3 s without a block. A recording is ended when the callback
        // falls silent, but an armed capture must survive it, as nothing has been recorded yet.
        pumpUntil ([]
                   { return false; },
                   2300);
        EXPECT_EQ (processor->getCaptureStatus().state, "armed");

        // No block will come to take this stop, so the armed capture has to be ended from the
        // message loop within the three seconds below.
        processor->stopCapture();
        EXPECT_TRUE (pumpUntil ([&]
                                { return processor->getCaptureStatus().state == "idle"; },
                                3000));
        pumpUntil ([]
                   { return false; },
                   100);
        const auto result = processor->popCaptureResult();
        ASSERT_TRUE (result.has_value());
        EXPECT_TRUE (result->discarded);
    }

    TEST_F (CaptureTest, DestroyingTheProcessorDeletesARunningCaptureButKeepsAnEndedOne)
    {
        ASSERT_EQ (processor->startCapture (1, 0.0, "ended"), "");
        while (processor->getCaptureStatus().state != "idle")
            run (1);
        // The folder is looked up while there is still a processor to ask for its session.
        const auto folder = capturesFolder();
        // The capture has ended but nobody has collected it. Destroying the processor must still
        // leave its finished file in place.
        processor.reset();
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);

        // Called by hand to build a new processor within the same test.
        SetUp();
        ASSERT_EQ (processor->startCapture (4, 0.0, "running"), "");
        run (100);
        // The second capture is still recording, so its unfinished file has to go; the count stays
        // at the one file that had ended before.
        processor.reset();
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);
    }

    TEST_F (CaptureTest, PreviewsReachTheOutputButNeverTheCaptureNorAnOfflineRender)
    {
        PreviewRequest request;
        request.id = "tone";
        request.audio = std::make_shared<juce::AudioBuffer<float>> (2, 24000);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 24000; ++i)
                request.audio->setSample (channel, i, 0.25f * std::sin (0.05f * (float) i));
        request.previewClass = previewOneShot;
        request.loop = true;
        // Not synced, so the preview begins with the next block and not on a bar line.
        processor->getPreviewEngine().play (request, false, 0);

        // Without a ppq the capture has no bar line to wait for and starts with the next sample
        // fed, which is what start notes down.
        head.ppq.reset();
        ASSERT_EQ (processor->startCapture (0, 1.0, "clean"), "");
        const auto start = fed;
        run (1, 2400);
        // Sample 2000 lies after the preview's fade-in, at a point where the sine is far from
        // zero, so a mixed preview can't pass for the plain ramp.
        EXPECT_NE (buffer.getSample (0, 2000), rampSample (0, start + 2000)) << "the preview is mixed into the output";

        const auto result = runToResult (200, 2400);
        auto reader = readWav (result.file);
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> audio (2, 2400);
        reader->read (&audio, 0, 2400, 0, true, true);
        // The file must hold the ramp exactly. Recording after the preview is mixed in would fail
        // here from the first block on.
        for (const int i : { 0, 100, 2000, 2399 })
            EXPECT_EQ (audio.getSample (0, i), rampSample (0, start + i)) << i;

        // The looping preview is still playing, so equality with the ramp below shows that the
        // offline render leaves it out and not that it had come to an end.
        processor->setNonRealtime (true);
        const auto offlineStart = fed;
        run (1, 2400);
        EXPECT_EQ (buffer.getSample (0, 2000), rampSample (0, offlineStart + 2000)) << "no preview offline";
    }

    TEST_F (CaptureTest, EveryStartOnARealAudioThreadEndsInExactlyOneResult)
    {
        // The audio thread runs blocks as fast as it can while the message thread starts, stops,
        // cancels and collects captures, and starts again the moment one ends: a start in the
        // window before the audio thread publishes "armed" must be refused, never replace the
        // writer it writes into.
        head.ppq.reset();
        // Shared by both threads, so it has to be atomic.
        std::atomic<bool> done { false };
        std::thread audio ([&]
                           {
                           while (! done.load())
                               run (1, 256); });

        // The fixed seed repeats the same sequence of choices; how the two threads interleave
        // still differs from run to run.
        juce::Random random (31);
        int started = 0, results = 0, refused = 0;
        const auto deadline = juce::Time::getMillisecondCounter() + 3000;
        // Whichever limit comes first ends the rounds: 150 accepted starts or three seconds. A
        // slow machine therefore gets fewer rounds and not a failure.
        while (started < 150 && juce::Time::getMillisecondCounter() < deadline)
        {
            const auto answer = processor->startCapture (random.nextBool() ? 1 : 0, 1.0, "round");
            if (answer.isEmpty())
                ++started;
            else
            {
                EXPECT_EQ (answer, "A capture is already running");
                ++refused;
            }
            switch (random.nextInt (4))
            {
                case 0:
                    processor->stopCapture();
                    break;
                case 1:
                    processor->cancelCapture();
                    break;
                // Half the rounds neither stop nor cancel, so a capture also lives on into later
                // rounds, where new starts must be refused until it ends.
                default:
                    break;
            }
            if (random.nextBool())
                std::this_thread::yield();
            processor->collectFinishedCapture();
            // Empties the queue in each round, as it keeps only 64 results and a dropped one would
            // spoil the count.
            while (processor->popCaptureResult())
                ++results;
        }

        // Ends a capture that may still be running, so that its result can arrive within the pump
        // below instead of leaving the count one short.
        processor->cancelCapture();
        EXPECT_TRUE (pumpUntil ([&]
                                {
                                processor->collectFinishedCapture();
                                while (processor->popCaptureResult())
                                    ++results;
                                return results == started; },
                                5000));
        // The flag has to be set before the join, which would otherwise wait forever. The join has
        // to come before the test ends, because the thread uses the fixture's processor.
        done = true;
        audio.join();
        EXPECT_GT (started, 10);
        // Fewer results would mean a lost capture, more would mean one reported twice.
        EXPECT_EQ (results, started);
        EXPECT_EQ (processor->getCaptureStatus().state, "idle");
    }

    TEST_F (CaptureTest, ASyncedPreviewAndABarsCaptureArmedTogetherStartOnTheSameSample)
    {
        struct Case
        {
            double ppq, tempo;
        };
        // From 2.1 at 120 BPM the bar line is 1.9 × 24000 = 45600 samples away. 3.99999 at 133 BPM
        // is about 0.2 samples before it, where rounding decides between this sample and the next,
        // and both sides have to decide alike.
        const Case cases[] = { { 2.1, 120.0 }, { 0.37, 97.3 }, { 3.99999, 133.0 } };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.ppq) + " at " + juce::String (c.tempo) + " BPM");
            head.ppq = c.ppq;
            head.bpm = c.tempo;

            PreviewRequest request;
            request.id = "sync";
            request.audio = std::make_shared<juce::AudioBuffer<float>> (2, 96000);
            for (int channel = 0; channel < 2; ++channel)
                juce::FloatVectorOperations::fill (request.audio->getWritePointer (channel), 0.5f, 96000);
            request.previewClass = previewOneShot;
            // Play and start both come before the next block, so the preview and the capture work
            // out their bar line from the same transport.
            processor->getPreviewEngine().play (request, true, 0);
            ASSERT_EQ (processor->startCapture (1, 0.0, "together"), "");

            // The first output sample that differs from the input is where the preview begins.
            juce::int64 previewStart = -1;
            // 400 blocks of 500 are 200000 samples. The longest wait, 3.63 quarters at 97.3 BPM,
            // is about 107400, so the preview must show up within them.
            for (int block = 0; block < 400 && previewStart < 0; ++block)
            {
                const auto start = fed;
                run (1, 500);
                for (int i = 0; i < 500 && previewStart < 0; ++i)
                    if (buffer.getSample (0, i) != rampSample (0, start + i))
                        previewStart = start + i;
            }
            ASSERT_GE (previewStart, 0);

            const auto result = runToResult (1000, 500);
            auto reader = readWav (result.file);
            ASSERT_NE (reader, nullptr);
            juce::AudioBuffer<float> first (2, 1);
            reader->read (&first, 0, 1, 0, true, true);
            // The ramp's value tells which input sample the capture began with.
            const auto captureStart = (juce::int64) std::llround (first.getSample (0, 0) * 1.0e6);
            EXPECT_EQ (captureStart, previewStart);

            // The next case looks for the first sample that differs from the input, so a preview
            // still sounding from this one would be taken for its start.
            processor->getPreviewEngine().stop();
            pumpUntil ([]
                       { return false; },
                       60);
        }
    }

    TEST_F (CaptureTest, ACaptureWithoutAFolderIsRefused)
    {
        // A file where the session's folder should be.
        processor->setSessionState (juce::JSON::parse (R"({"localSessionId": "blocked"})"));
        const auto session = sessionFolder ("blocked");
        // A folder left there by an earlier run would keep the plain file from being created. With
        // a file in its place, no captures folder can be made below it.
        session.deleteRecursively();
        session.create();
        EXPECT_EQ (processor->startCapture (1, 0.0, "x"), "Couldn't create the capture file");
        // The refused start must not leave a pending capture behind, which would block later ones.
        EXPECT_EQ (processor->getCaptureStatus().state, "idle");
        // Removes the file, so that the session's folder can be created again.
        session.deleteFile();
    }
} // namespace
} // namespace zb::test
