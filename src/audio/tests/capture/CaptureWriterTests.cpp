/*
 * Runs CaptureWriter against real files in a temporary folder: a test starts a capture, writes
 * blocks, finishes it and reads the result back through JUCE's own reader. Sample values are
 * derived from block, position and channel, so a test can rebuild what it wrote and compare
 * exactly. The later tests hold up or race the shared writer thread and check that the blocks
 * write accepted, the dropped-sample count and the file's contents all agree.
 */
#include "audio/capture/CaptureWriter.h"

#include "../support/RealtimeHooks.h"
#include "../support/WriterStaller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace
{
using zb::CaptureWriter;

/** A fresh folder per test, removed afterwards. */
struct CaptureWriterTest : ::testing::Test
{
    void SetUp() override
    {
        // The random name keeps tests running at the same time out of each other's folders.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("zb-capture-" + juce::Uuid().toString());
        ASSERT_TRUE (folder.createDirectory());
        metadata.set ("ISFT", "Zembroline plugin");
    }
    void TearDown() override { folder.deleteRecursively(); }

    /** Planar blocks whose samples say which block and sample they are. */
    struct Block
    {
        // Block 3 of 512 samples holds 1003.5 at channel 1, sample 256: 3 for the block, 0.5 for
        // the position, 1000 for the channel.
        Block (int channels, int n, int index)
            : data ((size_t) channels, std::vector<float> ((size_t) n))
        {
            for (size_t c = 0; c < data.size(); ++c)
                for (int i = 0; i < n; ++i)
                    data[c][(size_t) i] = (float) index + (float) i / (float) n + (float) c * 1000.0f;
            // The pointers refer to the inner vectors' heap storage, so they stay valid when a
            // Block is moved, but a copied Block would still point into the original.
            for (auto& c : data)
                ptrs.push_back (c.data());
        }
        std::vector<std::vector<float>> data;
        std::vector<float*> ptrs;
    };

    std::unique_ptr<juce::AudioFormatReader> read (const juce::File& f)
    {
        formats.registerBasicFormats();
        return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (f));
    }

    juce::File folder;
    juce::StringPairArray metadata;
    juce::AudioFormatManager formats;
};

TEST_F (CaptureWriterTest, WritesWhatItIsGivenAsFloatWavWithItsMetadata)
{
    CaptureWriter w;
    // The test never creates "sub", so start has to make the missing parent folder.
    const auto f = folder.getChildFile ("sub/take.wav");
    ASSERT_TRUE (w.start (f, 44100, 2, metadata));
    for (int b = 0; b < 10; ++b)
    {
        Block block (2, 512, b);
        // A start offset of 100 with 412 samples shows that write honours both arguments; ten
        // blocks add up to the 4120 samples expected below.
        EXPECT_TRUE (w.write (block.ptrs.data(), 100, 412));
    }
    // A keep length far above what was written means no trimming.
    EXPECT_EQ (w.finish (1 << 30, false), f.getFullPathName());
    EXPECT_EQ (w.getDroppedSamples(), 0);

    auto r = read (f);
    ASSERT_NE (r, nullptr);
    EXPECT_EQ (r->lengthInSamples, 4120);
    EXPECT_EQ (r->numChannels, 2u);
    EXPECT_EQ (r->sampleRate, 44100.0);
    EXPECT_EQ (r->bitsPerSample, 32u);
    EXPECT_TRUE (r->usesFloatingPointData);
    EXPECT_EQ (r->metadataValues.getValue ("ISFT", {}), "Zembroline plugin");

    juce::AudioBuffer<float> got (2, 4120);
    r->read (&got, 0, 4120, 0, true, true);
    for (int b = 0; b < 10; ++b)
    {
        Block block (2, 512, b);
        // Exact equality is intended: 32-bit float samples must come back unchanged.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 412; ++i)
                ASSERT_EQ (got.getSample (c, b * 412 + i), block.data[(size_t) c][(size_t) (100 + i)]) << b << " " << i;
    }
}

TEST_F (CaptureWriterTest, ClampsTheChannelCount)
{
    struct Row
    {
        int asked, recorded;
    };
    // Requests below 1 record one channel and those above 8 record eight. The block always has 8
    // channels, enough pointers for the largest recorded count.
    for (const auto row : { Row { 0, 1 }, Row { -3, 1 }, Row { 1, 1 }, Row { 8, 8 }, Row { 12, 8 } })
    {
        CaptureWriter w;
        const auto f = folder.getChildFile ("c" + juce::String (row.asked) + ".wav");
        ASSERT_TRUE (w.start (f, 48000, row.asked, metadata));
        EXPECT_EQ (w.getNumChannels(), row.recorded);
        Block block (8, 64, 1);
        w.write (block.ptrs.data(), 0, 64);
        ASSERT_EQ (w.finish (64, false), f.getFullPathName());
        auto r = read (f);
        ASSERT_NE (r, nullptr);
        EXPECT_EQ ((int) r->numChannels, row.recorded) << row.asked;
    }
}

TEST_F (CaptureWriterTest, WriteWithoutAnOpenFileOrSamplesDoesNothing)
{
    CaptureWriter w;
    Block block (2, 64, 0);
    // true from write means that nothing was lost, not that something was stored, so it also holds
    // with no file open.
    EXPECT_TRUE (w.write (block.ptrs.data(), 0, 64));
    EXPECT_EQ (w.getDroppedSamples(), 0);

    const auto f = folder.getChildFile ("empty.wav");
    ASSERT_TRUE (w.start (f, 48000, 2, metadata));
    EXPECT_TRUE (w.write (block.ptrs.data(), 0, 0));
    EXPECT_TRUE (w.write (block.ptrs.data(), 0, -5));
    // A capture without samples is still kept when the keep length is above 0; the file is valid
    // and has length 0.
    EXPECT_EQ (w.finish (10, false), f.getFullPathName());
    EXPECT_EQ (read (f)->lengthInSamples, 0);
}

TEST_F (CaptureWriterTest, StartReplacesAFileAndFinishesAnOpenCaptureFirst)
{
    const auto first = folder.getChildFile ("first.wav");
    const auto second = folder.getChildFile ("second.wav");
    // Leaves unrelated content at the target path, which start must replace rather than append to
    // or refuse.
    ASSERT_TRUE (first.replaceWithText ("not audio at all"));

    CaptureWriter w;
    ASSERT_TRUE (w.start (first, 48000, 1, metadata));
    Block block (1, 300, 0);
    w.write (block.ptrs.data(), 0, 300);
    // Starting again without finish closes the first file with all 300 samples. It is read back
    // while the second capture is still open.
    ASSERT_TRUE (w.start (second, 48000, 1, metadata));
    EXPECT_EQ (read (first)->lengthInSamples, 300) << "finished untrimmed";
    w.write (block.ptrs.data(), 0, 100);
    EXPECT_EQ (w.finish (100, false), second.getFullPathName());
    EXPECT_EQ (read (second)->lengthInSamples, 100);
}

TEST_F (CaptureWriterTest, StartFailsWhenTheFileCannotBeCreated)
{
    // An ordinary file in the place of the parent folder makes creating the target impossible on
    // every platform.
    const auto blocker = folder.getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("a file where a folder should be"));
    CaptureWriter w;
    EXPECT_FALSE (w.start (blocker.getChildFile ("take.wav"), 48000, 2, metadata));
    Block block (2, 64, 0);
    EXPECT_TRUE (w.write (block.ptrs.data(), 0, 64)) << "nothing is open";
}

TEST_F (CaptureWriterTest, FinishKeepsDeletesOrTrims)
{
    struct Row
    {
        const char* what;
        int64_t keep;
        bool discard;
        bool kept;
        int64_t length;
    };
    // Each case writes 4 blocks of 512, so 2048 samples. The first row shows that discard wins
    // over a positive keep length; length is only checked for files that are kept.
    const Row rows[] = {
        { "discarded", 1000, true, false, 0 },
        { "nothing to keep", 0, false, false, 0 },
        { "more than written", 5000, false, true, 2048 },
        { "exactly what was written", 2048, false, true, 2048 },
        { "trimmed", 1500, false, true, 1500 },
    };
    for (const auto& row : rows)
    {
        const auto f = folder.getChildFile (juce::String (row.what).replaceCharacter (' ', '-') + ".wav");
        CaptureWriter w;
        ASSERT_TRUE (w.start (f, 96000, 2, metadata));
        for (int b = 0; b < 4; ++b)
        {
            Block block (2, 512, b);
            w.write (block.ptrs.data(), 0, 512);
        }
        const auto path = w.finish (row.keep, row.discard);
        EXPECT_EQ (path, row.kept ? f.getFullPathName() : juce::String()) << row.what;
        EXPECT_EQ (f.existsAsFile(), row.kept) << row.what;
        // No intermediate file may remain beside the take, whether it was trimmed, kept whole or
        // deleted.
        EXPECT_FALSE (f.getSiblingFile (f.getFileNameWithoutExtension() + ".trim.wav").exists()) << row.what;
        if (! row.kept)
            continue;
        auto r = read (f);
        ASSERT_NE (r, nullptr);
        EXPECT_EQ (r->lengthInSamples, row.length) << row.what;
        EXPECT_EQ (r->sampleRate, 96000.0);
        EXPECT_EQ (r->numChannels, 2u);
        EXPECT_TRUE (r->usesFloatingPointData);
        EXPECT_EQ (r->metadataValues.getValue ("ISFT", {}), "Zembroline plugin") << row.what;
        juce::AudioBuffer<float> got (2, (int) row.length);
        r->read (&got, 0, (int) row.length, 0, true, true);
        // Finds the block holding the last kept sample: for 1500 that is index 1499, so block 2,
        // sample 475. Checking it proves that the end was cut and not the start.
        Block last (2, 512, (int) ((row.length - 1) / 512));
        EXPECT_EQ (got.getSample (1, (int) row.length - 1), last.data[1][(size_t) ((row.length - 1) % 512)]) << row.what;
    }
}

using Staller = zb::testing::WriterStaller;

TEST_F (CaptureWriterTest, DropsWholeBlocksWhileTheWriterThreadStalls)
{
    // At 8000 Hz the FIFO holds 4 s: 32000 samples.
    CaptureWriter w;
    const auto f = folder.getChildFile ("stall.wav");
    ASSERT_TRUE (w.start (f, 8000, 2, metadata));

    auto thread = CaptureWriter::sharedWriterThread();
    Staller staller;
    thread->addTimeSliceClient (&staller);
    // Waits up to 5 s for the staller to occupy the writer thread; if blocks were written earlier,
    // the thread could still drain them.
    ASSERT_TRUE (staller.entered.wait (5000));

    std::vector<int> keptBlocks;
    int64_t dropped = 0;
    int allocations = 0, locks = 0;
    for (int b = 0; b < 100; ++b)
    {
        // Lengths cycle from 300 to 600, and 100 blocks total 44750 samples, well above the FIFO's
        // 32000, so drops are certain. A short block may still fit after a longer one was refused.
        const int n = 300 + (b % 7) * 50;
        Block block (2, n, b);
        bool kept = false;
        {
            // The scope covers write alone, since building the Block allocates and would spoil the
            // counts.
            zb::testing::RealtimeScope scope;
            kept = w.write (block.ptrs.data(), 0, n);
            const auto report = scope.report();
            allocations += report.allocations;
            locks += report.locks;
        }
        if (kept)
            keptBlocks.push_back (b);
        else
            dropped += n;
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);
    EXPECT_GT (dropped, 0);
    EXPECT_EQ (w.getDroppedSamples(), dropped);

    // The staller has to be released first: removing a client waits for its running callback, and
    // finish needs the writer thread to drain the FIFO.
    staller.release.signal();
    thread->removeTimeSliceClient (&staller);
    ASSERT_EQ (w.finish (1 << 30, false), f.getFullPathName());

    auto r = read (f);
    ASSERT_NE (r, nullptr);
    juce::AudioBuffer<float> got (2, (int) r->lengthInSamples);
    r->read (&got, 0, (int) r->lengthInSamples, 0, true, true);
    int pos = 0;
    // Rebuilds the accepted blocks and lays them end to end. A partly written block would shift
    // everything after it and fail the comparison.
    for (int b : keptBlocks)
    {
        const int n = 300 + (b % 7) * 50;
        Block block (2, n, b);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ (got.getSample (1, pos + i), block.data[1][(size_t) i]) << "block " << b;
        pos += n;
    }
    EXPECT_EQ (pos, r->lengthInSamples) << "only whole blocks, in order";
}

// A real audio thread pushes while the writer thread drains; the file holds exactly the blocks
// that were taken, in order.
TEST_F (CaptureWriterTest, AnAudioThreadPushesWhileTheWriterThreadDrains)
{
    CaptureWriter w;
    const auto f = folder.getChildFile ("threads.wav");
    ASSERT_TRUE (w.start (f, 48000, 2, metadata));

    // All blocks, 64 to 963 samples long, are built beforehand so that the pushing thread spends
    // its time on write and the pauses.
    std::vector<Block> blocks;
    for (int b = 0; b < 1500; ++b)
        blocks.emplace_back (2, 64 + (b * 37) % 900, b);
    std::vector<char> kept (blocks.size(), 0);
    std::thread audio ([&]
                       {
        for (size_t b = 0; b < blocks.size(); ++b)
        {
            kept[b] = w.write (blocks[b].ptrs.data(), 0, (int) blocks[b].data[0].size()) ? 1 : 0;
            // Blocks arrive far faster than real time, as 500 samples at 48 kHz last about 10 ms.
            // Drops are therefore allowed, and the test only requires that they are accounted for.
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        } });
    audio.join();
    const auto dropped = w.getDroppedSamples();
    ASSERT_EQ (w.finish (1 << 30, false), f.getFullPathName());

    auto r = read (f);
    ASSERT_NE (r, nullptr);
    juce::AudioBuffer<float> got (2, (int) r->lengthInSamples);
    r->read (&got, 0, (int) r->lengthInSamples, 0, true, true);
    int64_t pos = 0, lost = 0;
    for (size_t b = 0; b < blocks.size(); ++b)
    {
        const int n = (int) blocks[b].data[0].size();
        if (! kept[b])
        {
            lost += n;
            continue;
        }
        // Every 17th sample is compared, enough to catch a shifted or swapped block without
        // checking them all.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; i += 17)
                ASSERT_EQ (got.getSample (c, (int) pos + i), blocks[b].data[(size_t) c][(size_t) i]) << "block " << b;
        pos += n;
    }
    EXPECT_EQ (pos, r->lengthInSamples);
    // The samples in refused blocks must equal the writer's own count, so no loss goes unreported.
    EXPECT_EQ (lost, dropped);
}

TEST_F (CaptureWriterTest, WritersShareOneThreadThatEndsWithTheLast)
{
    // A weak pointer observes the thread without keeping it alive.
    std::weak_ptr<CaptureWriter::WriterThread> seen;
    {
        CaptureWriter a, b;
        // Declared after the writers, so this reference is released before they are destroyed and
        // the last writer is what ends the thread.
        auto t = CaptureWriter::sharedWriterThread();
        seen = t;
        EXPECT_EQ (t->getThreadName(), "Zembroline capture writer");
        EXPECT_TRUE (t->isThreadRunning());
        ASSERT_TRUE (a.start (folder.getChildFile ("a.wav"), 48000, 2, metadata));
        ASSERT_TRUE (b.start (folder.getChildFile ("b.wav"), 48000, 2, metadata));
        EXPECT_EQ (t->getNumClients(), 2);
        Block block (2, 256, 0);
        a.write (block.ptrs.data(), 0, 256);
        b.write (block.ptrs.data(), 0, 256);
        EXPECT_FALSE (a.finish (256, false).isEmpty());
        EXPECT_FALSE (b.finish (256, false).isEmpty());
    }
    EXPECT_TRUE (seen.expired()) << "the last writer's release stops and deletes the thread";
    CaptureWriter c;
    // With the earlier thread gone, a new one has to be created and started.
    auto fresh = CaptureWriter::sharedWriterThread();
    EXPECT_TRUE (fresh->isThreadRunning());
}

TEST_F (CaptureWriterTest, DestroyingAnOpenWriterKeepsTheFileUntrimmed)
{
    const auto f = folder.getChildFile ("left-open.wav");
    {
        CaptureWriter w;
        ASSERT_TRUE (w.start (f, 48000, 1, metadata));
        Block block (1, 777, 0);
        // No finish follows: leaving the scope destroys the writer, which must flush all 777
        // samples and close the file before it is read.
        w.write (block.ptrs.data(), 0, 777);
    }
    auto r = read (f);
    ASSERT_NE (r, nullptr);
    EXPECT_EQ (r->lengthInSamples, 777);
}
} // namespace
