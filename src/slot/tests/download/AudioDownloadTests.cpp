#include "slot/download/AudioDownload.h"

#include "slot/index/AudioIndex.h"
#include "slot/tests/support/LibraryFixtures.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
using namespace zbhost;
using slottest::object;

AudioRecord row (const juce::String& id, const juce::String& title, const juce::String& blob, const juce::String& mime)
{
    AudioRecord r;
    r.id = id;
    r.title = title;
    r.blob_hash = blob;
    r.mime = mime;
    return r;
}

/** A FLAC file of a short tone with this many channels. */
juce::MemoryBlock flacBytes (int channels, int frames = 4800)
{
    juce::MemoryBlock block;
    // The writer takes over this stream once it has been created, so there is no delete here.
    auto* out = new juce::MemoryOutputStream (block, false);
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (out, 48000.0, (unsigned) channels, 16, {}, 0));
    juce::AudioBuffer<float> buffer (channels, frames);
    // Channel c has c + 1 times the base frequency, so the channels differ from one another.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, 0.25f * std::sin (0.05f * (float) i * (float) (c + 1)));
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    // Destroying the writer finishes the FLAC file and closes the stream; before that the block
    // may lack its last bytes.
    writer.reset();
    return block;
}

TEST (AudioDownloadName, cleansTheTitleAndTheHash)
{
    // The columns are title, hash, MIME type and expected name. The "sha256:" prefix is dropped
    // and eight characters of the hash are kept; with no hash left, the " - " goes too. An unknown
    // type ends in ".audio". The codecs parameter turns Ogg into ".opus" but leaves WebM as
    // ".webm".
    const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
        { "", "sha256:9f86d081884c", "audio/mpeg", "audio - 9f86d081.mp3" },
        { "What? A: b/c", "abcdef1234", "audio/x-wav", "What A bc - abcdef12.wav" },
        { "Loop", "sha256:12", "audio/aif", "Loop - 12.audio" },
        { "Loop", "h", "audio/aac", "Loop - h.m4a" },
        { "Loop", "h", "nonsense", "Loop - h.audio" },
        { "Loop", "h", "audio/ogg; codecs=opus", "Loop - h.opus" },
        { "Loop", "h", "audio/webm;codecs=opus", "Loop - h.webm" },
        { "Loop", "h", "audio/ogg", "Loop - h.ogg" },
        { "Loop", "h", "audio/MIDI", "Loop - h.mid" },
        { "Tab\there", "sha256:", "audio/flac", "Tabhere.flac" },
    };
    for (auto& [title, hash, mime, name] : cases)
        EXPECT_EQ (audioDownloadFileName (row ("1", title, hash, mime)), name) << title << " " << mime;

    // The title alone is cut, to 80 characters; the hash is added afterwards and stays whole, so
    // long titles with the same beginning keep different names.
    const auto longName = audioDownloadFileName (row ("1", juce::String::repeatedString ("x", 200), "12345678", "audio/wav"));
    EXPECT_EQ (longName, juce::String::repeatedString ("x", 80) + " - 12345678.wav");
}

class Download : public slottest::StandinLibraryTest
{
protected:
    void SetUp() override
    {
        StandinLibraryTest::SetUp();
        ::setenv ("ZB_LIBRARY_DIR", dir.root.getFullPathName().toRawUTF8(), 1);
        auth = slottest::signedInAtStandin();
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // signed-in manager.
        ASSERT_EQ (auth->getState(), zb::net::AuthState::signedIn);
    }

    void serve (const juce::String& blob, const juce::MemoryBlock& bytes)
    {
        slottest::setLibrary (object ({ { "blobs", object ({ { blob.toRawUTF8(), juce::Base64::toBase64 (bytes.getData(), bytes.getSize()) } }) } }));
    }

    std::vector<zb::test::RecordedRequest> to (const juce::String& path)
    {
        std::vector<zb::test::RecordedRequest> out;
        // The path is compared as a prefix, so "/blobs/" collects the requests for every blob.
        for (auto& r : standin.requests())
            if (r.path.startsWith (path))
                out.push_back (r);
        return out;
    }

    slottest::TempDir dir;
    // Built from dir, which therefore has to be declared before it.
    AudioIndex index { dir.file ("library.db") };
    std::shared_ptr<zb::net::AuthManager> auth;
};

TEST_F (Download, fetchesIntoTheAudioFolderRecordsItAndMakesAWavCopy)
{
    // Two rows share one blob hash, which the last part of the test uses; the titles differ, so a
    // shared path can't come from equal names.
    auto a = row ("a", "Pad", "sha256:abcdef1234", "audio/flac"), b = row ("b", "Same pad", "sha256:abcdef1234", "audio/flac");
    ASSERT_EQ (index.upsert ({ a, b }), "");
    // Six channels go in so that the WAV copy below shows the reduction to two.
    serve (a.blob_hash, flacBytes (6));

    juce::String error;
    const auto path = index.download (*auth, a, error, nullptr);
    const auto expected = audioFolder().getChildFile ("Pad - abcdef12.flac");
    ASSERT_EQ (path, expected.getFullPathName()) << error;
    EXPECT_TRUE (expected.existsAsFile());
    const auto mint = to ("/api/library/mint-url");
    // The request carries the full hash, while the file name has its first eight characters.
    ASSERT_EQ (mint.size(), 1u);
    const auto body = juce::JSON::parse (mint[0].bodyText());
    EXPECT_EQ (body["blobHash"].toString(), "sha256:abcdef1234");
    EXPECT_EQ (body["downloadFilename"].toString(), "Pad - abcdef12.flac");
    EXPECT_EQ (slottest::readBack (dir.file ("library.db"), "SELECT local_file FROM audio WHERE id = 'a'"), juce::StringArray (path));

    // The DAW copy: a 2-channel 24-bit WAV beside it.
    const auto wav = expected.withFileExtension ("wav");
    ASSERT_TRUE (wav.existsAsFile());
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->lengthInSamples, 4800);

    // The second row with the same content takes the first's file without a request.
    standin.control ("clear-requests");
    EXPECT_EQ (index.download (*auth, b, error, nullptr), path);
    EXPECT_TRUE (to ("/api/library/mint-url").empty());
    EXPECT_EQ (slottest::readBack (dir.file ("library.db"), "SELECT local_file FROM audio WHERE id = 'b'"), juce::StringArray (path));
}

TEST_F (Download, answersEachRefusalWithItsSentence)
{
    const auto a = row ("a", "Pad", "sha256:ab", "audio/wav");
    struct Case
    {
        zb::test::Answer answer;
        const char* error;
    };
    // Both 429 answers have the same status and differ in their code, which picks the sentence.
    // They are repeated so that a retry meets the refusal again. A 200 without a link counts as a
    // failure too and is reported with its status.
    const Case cases[] = {
        { zb::test::Answer (429).json (object ({ { "error", "slow down" }, { "code", "NEEDS_CAPTCHA" } })).header ("Retry-After", "1").repeat (4),
          "Too many downloads in a row. Try again in a few minutes." },
        { zb::test::Answer (429).json (object ({ { "error", "quota" }, { "code", "monthly" } })).header ("Retry-After", "1").repeat (4),
          "You've reached this month's download limit." },
        { zb::test::Answer (200).json (object ({ { "nourl", true } })), "Couldn't download (200)." },
        { zb::test::Answer (500), "Couldn't download (500)." },
    };
    for (auto& c : cases)
    {
        standin.script ("POST", "/api/library/mint-url", { c.answer });
        juce::String error;
        EXPECT_EQ (index.download (*auth, a, error, nullptr), "");
        EXPECT_EQ (error, c.error);
        standin.reset();
        auth = slottest::signedInAtStandin();
    }

    auto signedOut = slottest::signedInAtStandin (false);
    juce::String error;
    EXPECT_EQ (index.download (*signedOut, a, error, nullptr), "");
    EXPECT_EQ (error, "Sign in to download this audio.");

    // Another hash is served, so the link is granted but the blob itself gives 404. That later
    // stage has its own wording, "Download failed", in place of "Couldn't download".
    serve ("sha256:other", flacBytes (1));
    EXPECT_EQ (index.download (*auth, a, error, nullptr), "") << "the blob isn't there";
    EXPECT_EQ (error, "Download failed (404)");
    EXPECT_FALSE (audioFolder().getChildFile ("Pad - ab.wav").exists()) << "no partial file";
}

TEST_F (Download, choosesPartsFrom4MiBAndOneStreamBelow)
{
    // 4194304 is 4 * 1024 * 1024, the smallest size fetched in parts; one byte less has to come as
    // a single stream.
    for (const juce::int64 size : { (juce::int64) 4194304, (juce::int64) 4194303 })
    {
        standin.reset();
        juce::MemoryBlock bytes ((size_t) size);
        // The fixed seed gives the same bytes on every run.
        juce::Random (3).fillBitsRandomly (bytes.getData(), bytes.getSize());
        serve ("blob", bytes);
        juce::String error;
        const auto target = dir.file ("out.bin");
        ASSERT_TRUE (sizedDownload (*auth, standin.url ("/blobs/blob", true), target, {}, nullptr, error)) << error;
        EXPECT_EQ (target.getSize(), size);
        int ranged = 0;
        for (auto& r : to ("/blobs/"))
            ranged += r.header ("Range").isNotEmpty() && r.header ("Range") != "bytes=0-0" ? 1 : 0;
        EXPECT_EQ (ranged > 0, size == 4194304) << size;
    }
}

TEST (DawFriendlyFile, convertsOnceAndLeavesWhatDawsRead)
{
    slottest::TempDir dir;
    const auto flac = dir.file ("take.flac");
    const auto bytes = flacBytes (1);
    flac.replaceWithData (bytes.getData(), bytes.getSize());
    const auto wav = dawFriendlyFile (flac);
    EXPECT_EQ (wav, dir.file ("take.wav"));
    const auto written = wav.getLastModificationTime();
    // The pause gives a rewritten WAV a later modification time, so that the comparison below
    // would notice it.
    juce::Thread::sleep (20);
    // The source can no longer be decoded, so the same result has to come from the WAV already
    // there.
    flac.replaceWithText ("no longer audio: a second call must not decode it");
    EXPECT_EQ (dawFriendlyFile (flac), wav);
    EXPECT_EQ (wav.getLastModificationTime(), written);

    // These types come back as they are, and "b.AIF" shows that the case of the extension doesn't
    // matter.
    for (const char* name : { "a.aiff", "b.AIF", "c.mid", "d.wav" })
    {
        dir.file (name).replaceWithText ("x");
        EXPECT_EQ (dawFriendlyFile (dir.file (name)), dir.file (name)) << name;
    }
    const auto junk = dir.file ("junk.mp3");
    junk.replaceWithText ("not audio");
    // A source that can't be decoded is returned itself, and no empty or partial WAV may stay
    // behind.
    EXPECT_EQ (dawFriendlyFile (junk), junk);
    EXPECT_FALSE (dir.file ("junk.wav").exists());
    EXPECT_EQ (dawFriendlyFile (dir.file ("missing.ogg")), dir.file ("missing.ogg"));
}

} // namespace

namespace
{
/** A half-second tone encoded by the ffmpeg tool; empty when the tool is missing. */
juce::File encoded (const slottest::TempDir& dir, const juce::String& name, const juce::String& codec, int channels)
{
    const auto file = dir.file (name);
    juce::ChildProcess ffmpeg;
    // The generated sine is the input; "-ac" comes after it and so sets the channel count of the
    // encoded output.
    juce::StringArray command { "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.5", "-ac" };
    command.addArray (juce::StringArray { juce::String (channels), "-c:a", codec, file.getFullPathName() });
    if (! ffmpeg.start (command))
        return {};
    ffmpeg.waitForProcessToFinish (30000);
    // The result rests on whether the file exists, not on the tool's exit code, so a run that
    // writes no file also counts as a missing tool.
    return file.existsAsFile() ? file : juce::File();
}

TEST (DawFriendlyFile, convertsOpusAndWebmAudio)
{
    slottest::TempDir dir;
    // The last two columns are the channels encoded and the channels expected in the WAV: one and
    // two are kept, six become two.
    const std::tuple<const char*, const char*, int, unsigned> cases[] = {
        { "voice.opus", "libopus", 1, 1 },
        { "clip.webm", "libopus", 2, 2 },
        { "old.webm", "libvorbis", 2, 2 },
        { "surround.opus", "libopus", 6, 2 },
    };
    for (auto& [name, codec, channels, written] : cases)
    {
        const auto source = encoded (dir, name, codec, channels);
        // The skip leaves the whole test, including the check of the fake file at the end.
        if (source == juce::File())
            GTEST_SKIP() << "no ffmpeg tool to encode the test files";
        const auto wav = dawFriendlyFile (source);
        ASSERT_EQ (wav, source.withFileExtension ("wav")) << name;
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr) << name;
        EXPECT_EQ (reader->numChannels, written) << name;
        // Length is compared in seconds because the decoder chooses the sample rate, and 30 ms are
        // allowed for what the codec adds or trims at the ends.
        EXPECT_NEAR ((double) reader->lengthInSamples / reader->sampleRate, 0.5, 0.03) << name;
        juce::AudioBuffer<float> samples ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&samples, 0, (int) reader->lengthInSamples, 0, true, true);
        // The tone (at the tool's level of 1/8) is in the first channel; 6-channel audio has it in
        // the centre, which the two channels kept do not hold.
        if (channels <= 2)
        {
            // A sine with a peak of 1/8 has an RMS of 0.125 / sqrt(2), about 0.088, so 0.05 tells
            // the tone from silence and leaves room for coding loss.
            EXPECT_GT (samples.getRMSLevel (0, 0, samples.getNumSamples()), 0.05f) << name << ": the tone is there";
        }
    }

    // A text playlist under a ".webm" name: the extension alone must not lead to a conversion, so
    // the source comes back and no WAV appears.
    const auto fake = dir.file ("fake.webm");
    fake.replaceWithText ("#EXTM3U\nhttp://127.0.0.1:9/stream\n");
    EXPECT_EQ (dawFriendlyFile (fake), fake);
    EXPECT_FALSE (dir.file ("fake.wav").exists());
}
} // namespace
