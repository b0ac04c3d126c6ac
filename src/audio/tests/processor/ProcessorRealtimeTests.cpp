// The processor's audio callbacks under the allocation and lock hooks of this test executable.
#include "ProcessorFixture.h"

#include "audio/tests/support/RealtimeHooks.h"

#include <cmath>

namespace zb::test
{
namespace
{
    std::shared_ptr<juce::AudioBuffer<float>> sine (int length, float frequency)
    {
        // Both channels carry the same wave, at a peak of 0.2.
        auto audio = std::make_shared<juce::AudioBuffer<float>> (2, length);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < length; ++i)
                audio->setSample (channel, i, 0.2f * std::sin (6.2831853f * frequency * (float) i / 48000.0f));
        return audio;
    }

    class RealtimeTest : public ProcessorTest
    {
    protected:
        /** Runs the blocks with the hooks counting on this thread only. */
        zb::testing::RealtimeReport runCounted (int count, int n, bool bypassEvery5th = false)
        {
            zb::testing::RealtimeReport total;
            const int channels = juce::jmax (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
            buffer.setSize (channels, 4096);
            for (int block = 0; block < count; ++block)
            {
                buffer.setSize (channels, n, false, false, true);
                for (int channel = 0; channel < channels; ++channel)
                    buffer.getWritePointer (channel)[0] = 0.1f * (float) channel;
                {
                    // Opened after the buffer is sized and filled and closed before the play head
                    // moves, so the counts cover the callback and not the test's own work.
                    zb::testing::RealtimeScope scope;
                    // Blocks 4, 9, 14 and so on are bypassed, which also covers the switch between
                    // the two callbacks in both directions.
                    if (bypassEvery5th && block % 5 == 4)
                        processor->processBlockBypassed (buffer, midi);
                    else
                        processor->processBlock (buffer, midi);
                    const auto report = scope.report();
                    total.allocations += report.allocations;
                    total.frees += report.frees;
                    total.locks += report.locks;
                }
                head.advance (n);
            }
            return total;
        }
    };

    void expectClean (const zb::testing::RealtimeReport& report)
    {
        EXPECT_EQ (report.allocations, 0);
        EXPECT_EQ (report.frees, 0);
        EXPECT_EQ (report.locks, 0);
    }

    // Three ways to be idle: a play head with a position, one that reports none, and no play head
    // at all.
    TEST_F (RealtimeTest, IdleBlocksNeitherAllocateNorLock)
    {
        expectClean (runCounted (200, 512, true));
        head.hasPosition = false;
        expectClean (runCounted (20, 64));
        processor->setPlayHead (nullptr);
        expectClean (runCounted (20, 64));
    }

    TEST_F (RealtimeTest, ACaptureFromArmToEndNeitherAllocatesNorLocks)
    {
        // One beat into a 4/4 bar. At 120 BPM the next bar line is 3 beats or 72000 samples away,
        // which is 150 blocks of 480, and the bar itself takes 200 more. The capture is over after
        // about 350 of the 400 blocks, so arming, starting, recording and ending all fall under
        // the hooks.
        head.ppq = 1.0;
        ASSERT_EQ (processor->startCapture (1, 0.0, "rt"), "");
        expectClean (runCounted (400, 480, true)); // arms, starts on the bar line, ends after a bar
        // Runs outside the counted blocks, and before the result is popped.
        processor->collectFinishedCapture();
        const auto result = processor->popCaptureResult();
        ASSERT_TRUE (result.has_value());
        EXPECT_FALSE (result->discarded);

        // The play head now stands at beat 9, three beats before the next bar line. Ten blocks
        // move it by 0.2 beats, so this capture is still waiting when it is cancelled, and the two
        // blocks after that cover the callback's handling of the cancellation.
        ASSERT_EQ (processor->startCapture (4, 0.0, "cancelled"), "");
        expectClean (runCounted (10, 480));
        processor->cancelCapture();
        expectClean (runCounted (2, 480));
    }

    TEST_F (RealtimeTest, NinePreviewsWithSyncAndTranspositionNeitherAllocateNorLock)
    {
        auto& engine = processor->getPreviewEngine();
        for (int i = 0; i < 9; ++i)
        {
            PreviewRequest request;
            request.id = "p" + juce::String (i);
            request.audio = sine (96000, 220.0f + 30.0f * (float) i);
            // Tempos from 100 to 108 all differ from the play head's 120, so synced playback has
            // to stretch every preview. The transpositions run from -4 to 4, with none for the
            // fifth.
            request.tempo = 100.0 + i;
            request.tempoKnown = true;
            request.previewClass = previewLoop;
            request.loop = true;
            engine.play (request, true, i - 4);
        }
        // Without a running engine the zero counts below would prove nothing.
        ASSERT_TRUE (engine.active.load());
        expectClean (runCounted (300, 512));
        // The buffer still holds the output of the last counted block.
        EXPECT_GT (buffer.getMagnitude (0, 0, 512), 0.1f) << "the previews are mixed in";
    }
} // namespace
} // namespace zb::test
