/*
 * Checks the MediaFoundationFormat and OpusAudioFormat readers directly, below the level of
 * whole-file loading, and then the order in which formatManager lists its decoders. Files come
 * from ffmpeg, open turns them into readers and readRange pulls out raw sample ranges, including
 * ones that reach past either end of the audio. WatchedStream covers the other half of the
 * contract, which is who deletes the stream when a format refuses it.
 */
#include "audio/files/AudioFormats.h"
#include "audio/formats/MediaFoundationFormat.h"
#include "audio/formats/OpusAudioFormat.h"

#include "../support/Fixtures.h"

#include <gtest/gtest.h>

namespace
{
using namespace zb::audiofiles;
using zb::testing::ffmpeg;

/** A memory stream that reports its own deletion. */
struct WatchedStream : juce::MemoryInputStream
{
    // The stream has no data, and the flag is held by reference, so it must outlive the stream.
    // The tests declare it as a local ahead of the call.
    WatchedStream (bool& flag)
        : juce::MemoryInputStream (nullptr, 0, false), deleted (flag) {}
    ~WatchedStream() override { deleted = true; }
    bool& deleted;
};

std::unique_ptr<juce::AudioFormatReader> open (juce::AudioFormat& format, const juce::File& file)
{
    // Ownership of the stream passes to the format. With true it deletes the stream if opening
    // fails, and otherwise the reader keeps it, so nothing here has to free it.
    return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (file.createInputStream().release(), true));
}

// Calls readSamples directly, so the reader itself must deal with a negative start or a range
// beyond the end; the usual read call would handle part of that first. The result is laid out
// channel after channel, with sample i of channel c at c * count + i.
std::vector<float> readRange (juce::AudioFormatReader& reader, int channels, juce::int64 start, int count)
{
    juce::AudioBuffer<float> b (channels, count);
    b.clear();
    std::vector<int*> ptrs;
    // A floating-point reader writes float bits through these int pointers, so the cast is right
    // for such readers alone. An integer reader's samples would come out as meaningless floats.
    for (int c = 0; c < channels; ++c)
        ptrs.push_back (reinterpret_cast<int*> (b.getWritePointer (c)));
    reader.readSamples (ptrs.data(), channels, 0, start, count);
    std::vector<float> out;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < count; ++i)
            out.push_back (b.getSample (c, i));
    return out;
}

class Mp4Files : public ::testing::Test
{
protected:
    zb::testing::ScratchFolder scratch;
    MediaFoundationFormat format;
};

TEST_F (Mp4Files, StereoAacGivesAFloatReaderAtItsOwnRate)
{
    ASSERT_TRUE (ffmpeg ("-f lavfi -i sine=f=440:r=44100:d=1 -ac 2 -c:a aac " + scratch.path ("s.m4a")));
    auto reader = open (format, scratch.file ("s.m4a"));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->getFormatName(), "Media Foundation");
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->bitsPerSample, 32u);
    EXPECT_TRUE (reader->usesFloatingPointData);
    // The allowance is a little over one AAC frame of 1024 samples, since the encoder works in
    // whole frames.
    EXPECT_NEAR ((double) reader->lengthInSamples, 44100.0, 1100.0);
}

TEST_F (Mp4Files, ReadsZerosOutsideTheAudioAndRepeatsAMonoChannel)
{
    ASSERT_TRUE (ffmpeg ("-f lavfi -i sine=f=440:r=48000:d=1,volume=4 -ac 1 -c:a aac " + scratch.path ("m.mp4")));
    auto reader = open (format, scratch.file ("m.mp4"));
    ASSERT_NE (reader, nullptr);
    const auto length = reader->lengthInSamples;

    // Starts five samples before the end and asks for ten, so indexes 5 to 9 of both channels lie
    // beyond the audio.
    auto tail = readRange (*reader, 2, length - 5, 10);
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 5; i < 10; ++i)
            EXPECT_EQ (tail[(size_t) (ch * 10 + i)], 0.0f);
    }

    // The first five samples lie before the start. Two channels are asked of a mono file, so the
    // second half of the result, from index 2000, must equal the first.
    auto head = readRange (*reader, 2, -5, 2000);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (head[(size_t) i], 0.0f);
    float loudest = 0.0f;
    for (int i = 0; i < 2000; ++i)
    {
        EXPECT_EQ (head[(size_t) i], head[(size_t) (2000 + i)]) << "the second channel repeats the mono one";
        loudest = juce::jmax (loudest, std::abs (head[(size_t) i]));
    }
    // Without this, two silent channels would pass the comparison above.
    EXPECT_GT (loudest, 0.2f);
}

TEST_F (Mp4Files, RefusesWhatIsNotAnAudioFileStream)
{
    ASSERT_TRUE (ffmpeg ("-f lavfi -i testsrc=d=1:s=64x64 -c:v mpeg4 " + scratch.path ("video.mp4")));
    EXPECT_EQ (open (format, scratch.file ("video.mp4")), nullptr) << "no audio stream";

    const auto corrupt = scratch.file ("corrupt.m4a");
    ASSERT_TRUE (ffmpeg ("-f lavfi -i sine=d=1 -c:a aac " + scratch.path ("corrupt.m4a")));
    juce::MemoryBlock bytes;
    corrupt.loadFileAsData (bytes);
    // Shrinking the block keeps the first third. ffmpeg writes an MP4 file's index after the audio
    // unless told otherwise, so what remains has audio data but nothing that describes it.
    bytes.setSize (bytes.getSize() / 3);
    corrupt.replaceWithData (bytes.getData(), bytes.getSize());
    EXPECT_EQ (open (format, corrupt), nullptr) << "cut short";

    bool deleted = false;
    EXPECT_EQ (format.createReaderFor (new WatchedStream (deleted), true), nullptr);
    EXPECT_TRUE (deleted) << "a memory stream is deleted when asked";
}

TEST_F (Mp4Files, AFileThatIsReallyAPlaylistOpensNothingElse)
{
    // A playlist named like an audio file would make a general decoder read the files (or
    // addresses) it lists.
    ASSERT_TRUE (ffmpeg ("-f lavfi -i sine=d=1 -c:a aac -f adts " + scratch.path ("inner.aac")));
    // The listed file exists, is playable and is named by its full path, so a null reader means
    // the playlist was refused and not that its entry couldn't be found. The two files use
    // different list syntaxes.
    scratch.file ("list.m4a").replaceWithText ("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" + scratch.file ("inner.aac").getFullPathName() + "\n#EXT-X-ENDLIST\n");
    scratch.file ("concat.mp4").replaceWithText ("ffconcat version 1.0\nfile '" + scratch.file ("inner.aac").getFullPathName() + "'\n");

    EXPECT_EQ (open (format, scratch.file ("list.m4a")), nullptr);
    EXPECT_EQ (open (format, scratch.file ("concat.mp4")), nullptr);
}

TEST (OpusFiles, SeekingReadsTheSameSamplesAsReadingThrough)
{
    zb::testing::ScratchFolder scratch;
    ASSERT_TRUE (ffmpeg ("-f lavfi -i sine=f=3000:r=48000:d=1,volume=4 -ac 2 -c:a libopus " + scratch.path ("s.opus")));
    OpusAudioFormat format;
    auto reader = open (format, scratch.file ("s.opus"));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 48000);
    EXPECT_EQ (reader->numChannels, 2u);

    // Reading through leaves the decoder at the end, so the next read has to seek back to sample
    // 30000. The order matters: it makes this a test of seeking, not of carrying on.
    const auto through = readRange (*reader, 2, 0, 48000);
    const auto middle = readRange (*reader, 2, 30000, 1000);
    // The decoder's state after a seek differs a little from reading through; a sample of
    // misalignment at 3 kHz would differ by about 0.2.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1000; ++i)
            ASSERT_NEAR (middle[(size_t) (ch * 1000 + i)], through[(size_t) (ch * 48000 + 30000 + i)], 0.05f) << i;

    // Samples -10 to 9, of which the first ten come before the audio. The read after it covers
    // 47995 to 48004, where the last five fall past the 48000 samples.
    const auto edges = readRange (*reader, 1, -10, 20);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (edges[(size_t) i], 0.0f);
    const auto past = readRange (*reader, 1, 47995, 10);
    for (int i = 5; i < 10; ++i)
        EXPECT_EQ (past[(size_t) i], 0.0f);

    // The Opus format keeps the same ownership rule as the Media Foundation one: a refused stream
    // is deleted when the caller passes true.
    bool deleted = false;
    EXPECT_EQ (format.createReaderFor (new WatchedStream (deleted), true), nullptr);
    EXPECT_TRUE (deleted);
}

TEST (Decoders, AreTriedInTheirFixedOrder)
{
    juce::StringArray names;
    for (auto* f : formatManager())
        names.add (f->getFormatName());
    // Joining the names checks the count, the spelling and the order at once, so adding or moving
    // a decoder means changing this string. Media Foundation comes last, after the dedicated
    // decoders.
    EXPECT_EQ (names.joinIntoString ("|"), "WAV file|AIFF file|FLAC file|Ogg-Vorbis file|Opus file|MP3 file|Media Foundation");
    EXPECT_EQ (formatManager().getDefaultFormat()->getFormatName(), "WAV file");
}
} // namespace
