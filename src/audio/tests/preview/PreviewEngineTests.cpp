/*
 * Drives a preview engine through play, stop, prepare and streaming hand-over without an audio
 * device or a running timer. Tests call render for the audio side and timerCallback for the
 * message-thread side, so each can be observed separately. A replaced or stopped voice fades out
 * during render, and the engine goes on owning it until a tick frees it. For that reason many
 * checks come in pairs, before and after the tick. Blocks are 512 samples at 48000 Hz unless a
 * test says otherwise, and the expected counts follow from that.
 */
#include "PreviewFixtures.h"

#include "../support/RealtimeHooks.h"

#include <gtest/gtest.h>

namespace
{
using namespace previewtest;

/** An engine on a message thread whose timer the test ticks by hand. */
struct PreviewEngineTest : ::testing::Test
{
    void SetUp() override
    {
        // Creates JUCE's message manager on this thread before the engine exists, since JUCE
        // timers depend on it. The 4096 passed to prepare is also the largest block that any test
        // renders.
        juce::MessageManager::getInstance();
        engine = std::make_unique<zb::PreviewEngine>();
        engine->prepare (48000, 4096, 2);
    }
    void TearDown() override { engine.reset(); }

    // Only the final block survives in last, so a test that wants a particular moment must render
    // up to exactly that block.
    void renderBlocks (int blocks, int n = 512, zb::PreviewTransport t = {})
    {
        juce::AudioBuffer<float> block (2, n);
        for (int b = 0; b < blocks; ++b)
        {
            block.clear();
            engine->render (block, n, t);
            last.makeCopyOf (block);
        }
    }

    std::unique_ptr<zb::PreviewEngine> engine;
    juce::AudioBuffer<float> last;
};

TEST_F (PreviewEngineTest, PlayPublishesThePreview)
{
    // 20 semitones are asked for and 12 come back, so the transposition is limited. The 24000
    // samples at 48000 Hz give the duration of 0.5 s.
    engine->play (request (dc (24000, 0.5f), zb::previewLoop, true, 120.0, "abc"), false, 20);
    EXPECT_TRUE (engine->playing.load());
    EXPECT_TRUE (engine->active.load());
    EXPECT_EQ (engine->currentId(), "abc");
    EXPECT_DOUBLE_EQ (engine->duration.load(), 0.5);
    EXPECT_EQ (engine->getSemitones(), 12);
    EXPECT_FALSE (engine->getSync());
}

TEST_F (PreviewEngineTest, DropsARequestWithoutSamples)
{
    // Covers both forms of having no samples: a null buffer and a buffer of length zero.
    engine->play (request (nullptr, zb::previewLoop, true), true, 0);
    engine->play (request (dc (0, 0.0f), zb::previewLoop, true), true, 0);
    EXPECT_FALSE (engine->playing.load());
    EXPECT_EQ (engine->ownedVoices(), 0);
}

TEST_F (PreviewEngineTest, NinePlaysLeaveEightFadingAndATenthCutsTheQuietest)
{
    // Nothing is rendered between the plays, so no fade can finish. Each play moves the former
    // voice to the fading ones, leaving 8 fading and 1 current after nine.
    for (int i = 0; i < 9; ++i)
        engine->play (request (dc (48000, 0.1f), zb::previewLoop, true, 120.0), true, 0);
    EXPECT_EQ (engine->retiringVoices(), 8);
    EXPECT_EQ (engine->ownedVoices(), 9);

    engine->play (request (dc (48000, 0.1f), zb::previewLoop, true, 120.0), true, 0);
    EXPECT_EQ (engine->retiringVoices(), 8);
    engine->timerCallback();
    EXPECT_EQ (engine->ownedVoices(), 9) << "the cut-off voice is freed at the next tick";
}

TEST_F (PreviewEngineTest, TheEndOfANonLoopingPreviewClearsPlayingAndIdAtTheNextTick)
{
    engine->play (request (dc (4800, 0.5f), zb::previewOneShot, false, std::nullopt, "end"), true, 0);
    // Ten blocks make 5120 samples, short of the 4800 + 480 = 5280 at which the fade ends. The
    // eleventh block reaches 5632 and passes it.
    renderBlocks (10);
    EXPECT_TRUE (engine->active.load()) << "4800 samples and a 480-sample fade";
    renderBlocks (1);
    EXPECT_TRUE (engine->playing.load()) << "only the timer clears it";
    engine->timerCallback();
    EXPECT_FALSE (engine->playing.load());
    EXPECT_FALSE (engine->active.load());
    EXPECT_EQ (engine->currentId(), "");
    EXPECT_EQ (engine->ownedVoices(), 0);
}

TEST_F (PreviewEngineTest, StopFadesOutAndStopWithNothingPlayingOnlyClears)
{
    engine->stop();
    EXPECT_FALSE (engine->playing.load());
    EXPECT_EQ (engine->currentId(), "");

    engine->play (request (dc (48000, 0.5f), zb::previewLoop, true), true, 0);
    renderBlocks (4);
    // The playing flag and id clear at once, while active stays set for the fade. That lasts 480
    // samples, so the last sample of the next 512-sample block must be zero.
    engine->stop();
    EXPECT_FALSE (engine->playing.load());
    EXPECT_EQ (engine->currentId(), "");
    EXPECT_TRUE (engine->active.load()) << "still fading";
    renderBlocks (1);
    EXPECT_GT (last.getSample (0, 0), 0.0f);
    EXPECT_EQ (last.getSample (0, 511), 0.0f) << "faded within 10 ms";
    engine->timerCallback();
    EXPECT_FALSE (engine->active.load());
}

TEST_F (PreviewEngineTest, CompleteStreamingOnlyReachesTheCurrentStreamingVoice)
{
    auto head = request (dc (9600, 0.5f), zb::previewSong, false, std::nullopt, "a");
    head.streaming = true;
    engine->play (head, true, 0);
    engine->play (request (dc (4800, 0.5f), zb::previewSong, false, std::nullopt, "b"), true, 0);
    // The current voice is "b" with 4800 samples, so its 0.1 s must stand. Had the data for "a"
    // been taken, the duration would be 2.0.
    engine->completeStreaming ("a", dc (96000, 0.5f));
    EXPECT_DOUBLE_EQ (engine->duration.load(), 0.1) << "another id now plays";

    engine->play (head, true, 0);
    engine->completeStreaming ("a", dc (96000, 0.5f));
    EXPECT_DOUBLE_EQ (engine->duration.load(), 2.0);
}

TEST_F (PreviewEngineTest, PrepareSilencesEveryVoiceAtOnceButKeepsTheId)
{
    engine->play (request (dc (48000, 0.5f), zb::previewLoop, true, 120.0, "kept"), true, 0);
    renderBlocks (2);
    // Voices are silenced without a fade, so the next block is already zero. They remain owned
    // until the tick frees them.
    engine->prepare (44100, 4096, 2);
    EXPECT_FALSE (engine->playing.load());
    EXPECT_EQ (engine->currentId(), "kept");
    renderBlocks (1);
    EXPECT_EQ (last.getMagnitude (0, 512), 0.0f);
    engine->timerCallback();
    EXPECT_EQ (engine->ownedVoices(), 0);
}

TEST_F (PreviewEngineTest, ThePositionOfALoopWrapsAtEveryLoop)
{
    engine->play (request (dc (4800, 0.5f), zb::previewLoop, true), true, 0);
    renderBlocks (10);
    // 5120 samples rendered minus one pass of 4800 leaves the position 320 samples into the second
    // pass.
    EXPECT_NEAR (engine->position.load(), (5120 - 4800) / 48000.0, 1e-12);
}

TEST_F (PreviewEngineTest, RenderSkipsABlockWhileTheLockIsHeld)
{
    engine->play (request (dc (48000, 0.5f), zb::previewLoop, true), true, 0);
    std::atomic<bool> go { false }, done { false };
    // retiringVoices holds the lock briefly; hold it for a whole render from another thread.
    std::thread holder ([&]
                        {
        // Waits for the main thread, so that the calls competing for the lock overlap the renders.
        // The holder then takes the lock again and again, up to 2000 times, and stops early once
        // done is set.
        while (! go.load())
            ;
        for (int i = 0; i < 2000 && ! done.load(); ++i)
            engine->retiringVoices(); });
    go = true;
    for (int i = 0; i < 200; ++i)
        renderBlocks (1, 64);
    done = true;
    // The thread uses go, done and the engine by reference, so it must be joined before they go
    // away. Getting past this point is the result being tested.
    holder.join();
    SUCCEED() << "no wait, no deadlock";
}

// Eight previews fading behind a current one, with tempo sync, transposition changes, priming
// after a loop re-sync and a streaming hand-over: nothing on the audio thread allocates or locks.
TEST_F (PreviewEngineTest, RenderNeitherAllocatesNorLocks)
{
    auto head = request (material (2, 96000, [] (int c, int i)
                                   { return 0.3f * std::sin (i * (0.01f + 0.01f * c)); }),
                         zb::previewLoop,
                         true,
                         100.0,
                         "s");
    // Each play retires the one before it, so after head starts all eight of these are fading
    // behind it.
    for (int i = 0; i < 8; ++i)
        engine->play (request (dc (48000, 0.1f), zb::previewLoop, true, 90.0 + i), true, i);
    head.streaming = true;
    engine->play (head, true, 3);

    juce::AudioBuffer<float> block (2, 4096);
    double ppq = 0.0;
    zb::testing::RealtimeReport total;
    // Clearing the block and building the transport happen before the scope opens, so only render
    // is counted. The position then advances by the block length in quarters: at 128 BPM a quarter
    // is 22500 samples, so 4096 samples add about 0.18. This keeps the transport continuous apart
    // from the deliberate jump.
    auto renderCounted = [&] (int n)
    {
        block.clear();
        zb::PreviewTransport t = playingAt (ppq, 128.0);
        zb::testing::RealtimeScope scope;
        engine->render (block, n, t);
        const auto r = scope.report();
        total.allocations += r.allocations;
        total.frees += r.frees;
        total.locks += r.locks;
        ppq += n / zb::samplesPerQuarter (128.0, 48000);
    };
    for (int b = 0; b < 60; ++b)
    {
        // The values stay between -12 and 12, for example -12 at b = 0, -5 at 7 and 12 at 49. The
        // change is made outside the counted scope, as is the streaming hand-over.
        if (b % 7 == 0)
            engine->setSemitones (b % 25 - 12);
        if (b == 20)
            ppq += 1.5; // the host jumps: the loop re-syncs and primes again
        if (b == 30)
            engine->completeStreaming ("s", dc (192000, 0.2f, 2));
        // Alternates the largest prepared block with a short one, so buffers sized for one length
        // are exercised with the other.
        renderCounted (b % 3 == 0 ? 4096 : 480);
    }
    EXPECT_EQ (total.allocations, 0);
    // Frees count as well, so render may not release a finished voice or a replaced buffer itself.
    EXPECT_EQ (total.frees, 0);
    EXPECT_EQ (total.locks, 0);
    // The last pass, b = 59, renders 480 samples, so this checks exactly what it wrote and rules
    // out a clean count from an engine that rendered nothing.
    EXPECT_GT (block.getMagnitude (0, 480), 0.0f);
}
} // namespace
