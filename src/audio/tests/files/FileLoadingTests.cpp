/*
 * Builds small audio files with sox, ffmpeg or writeWav, then checks what the loading code reports
 * and returns for them. analyseFile gives the rate, channels, duration, up to 96 scaled peaks and
 * an optional tempo, while loadAudioFile gives decoded samples at a requested rate, cut to a
 * longest length in seconds. tempoFromMetadata and resample are also called directly, with no file
 * in between. Many expected lengths are exact sample counts, so a generator's rate or duration
 * can't change without the numbers compared against it.
 */
#include "audio/files/AudioFormats.h"
#include "audio/files/FileAnalysis.h"
#include "audio/files/LoadAudio.h"
#include "audio/files/Resample.h"

#include "../support/Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace zb::audiofiles;
using zb::testing::ffmpeg;
using zb::testing::sox;

/** A WAV file of exactly these samples (one channel), written by hand so its length is exact. */
juce::File writeWav (const juce::File& file, const std::vector<float>& samples, double rate = 48000.0)
{
    // The samples go into their own stream first, because the header has to state their byte count
    // before they appear.
    juce::MemoryOutputStream data;
    // Full scale is 32767 and halves round away from zero: 1.0 is stored as 32767, 0.5 as 16384
    // and 0.1 as 3277.
    for (float s : samples)
        data.writeShort ((short) juce::jlimit (-32768, 32767, (int) std::lround (s * 32767.0f)));

    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, so a 44-byte header counts as 36. With no
    // samples this gives 36 and a well-formed file of zero length.
    out.writeInt ((int) (36 + data.getDataSize()));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (1);
    out.writeInt ((int) rate);
    // Bytes per second: one channel of 16-bit samples takes 2 bytes a frame, the same 2 that is
    // written next as the frame size. A change of channel count or depth must change both.
    out.writeInt ((int) rate * 2);
    out.writeShort (2);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int) data.getDataSize());
    out.write (data.getData(), data.getDataSize());
    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}

// One generated file and what must be read back from it. The name is used both as the file name,
// whose extension matters to the loader, and as the test's name.
struct FormatCase
{
    const char* name;
    const char* tool; // "sox" or "ffmpeg"
    const char* arguments; // %s stands for the output path
    double rate;
    int channels;
    double seconds;
    double durationTolerance; // lossy codecs pad or trim their frames
};

class FormatTable : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P (FormatTable, OpensWithTheFilesRateChannelsAndDuration)
{
    const auto& c = GetParam();
    zb::testing::ScratchFolder scratch;
    const auto file = scratch.file (c.name);
    const auto arguments = juce::String (c.arguments).replace ("%s", file.getFullPathName());
    // If the tool can't make the file the test stops here, so a missing encoder isn't mistaken for
    // a loading error.
    ASSERT_TRUE (juce::String (c.tool) == "sox" ? sox (arguments) : ffmpeg (arguments)) << c.tool << " " << arguments;

    const auto analysis = analyseFile (file);
    ASSERT_TRUE (analysis.ok);
    EXPECT_EQ (analysis.sampleRate, c.rate);
    EXPECT_EQ (analysis.channels, c.channels);
    EXPECT_NEAR (analysis.duration, c.seconds, c.durationTolerance);
    ASSERT_EQ (analysis.peaks.size(), 96);
    // A 2 s sine at a steady level: every block is near the loudest, apart from the priming and
    // padding a raw AAC stream keeps at its ends.
    for (int i = 8; i < 88; ++i)
        EXPECT_GT ((double) analysis.peaks[i], 0.5) << i;
    EXPECT_FALSE (analysis.tempo.has_value());

    // Asking for the file's own rate avoids a conversion, so the length below can be compared with
    // the source directly.
    const auto audio = loadAudioFile (file, c.rate, 600.0);
    ASSERT_NE (audio, nullptr);
    // Analysis reports the real channel count but loading keeps at most two: six.wav is analysed
    // as 6 channels and loaded as 2.
    EXPECT_EQ (audio->getNumChannels(), juce::jmin (c.channels, 2));
    // The tolerance is in seconds and is scaled to samples here: 0.06 s at 44100 Hz allows 2646
    // samples either way, and 0.0 demands the exact count.
    EXPECT_NEAR (audio->getNumSamples(), c.seconds * c.rate, c.durationTolerance * c.rate);
    // The two bounds bracket a half-scale sine, with room for lossy coding. They catch silence as
    // well as samples scaled wrongly.
    EXPECT_GT (audio->getMagnitude (0, audio->getNumSamples()), 0.25f);
    EXPECT_LT (audio->getMagnitude (0, audio->getNumSamples()), 0.6f);
}

// The uncompressed and FLAC rows have no tolerance. The Opus rows don't either, since an Ogg Opus
// file records how many samples to drop at the start and where the audio ends.
INSTANTIATE_TEST_SUITE_P (
    Files,
    FormatTable,
    ::testing::Values (
        FormatCase { "s.wav", "sox", "-n -r 44100 -c 2 -b 16 %s synth 2 sine 440 vol 0.5", 44100, 2, 2.0, 0.0 },
        FormatCase { "m.aif", "sox", "-n -r 48000 -c 1 -b 24 %s synth 2 sine 440 vol 0.5", 48000, 1, 2.0, 0.0 },
        FormatCase { "hi.flac", "sox", "-n -r 96000 -c 2 -b 24 %s synth 2 sine 440 vol 0.5", 96000, 2, 2.0, 0.0 },
        FormatCase { "six.wav", "sox", "-n -r 48000 -c 6 -b 16 %s synth 2 sine 440 vol 0.5", 48000, 6, 2.0, 0.0 },
        FormatCase { "s.mp3", "ffmpeg", "-f lavfi -i sine=f=440:r=44100:d=2,volume=4 -ac 2 -c:a libmp3lame -b:a 192k %s", 44100, 2, 2.0, 0.06 },
        FormatCase { "s.ogg", "ffmpeg", "-f lavfi -i sine=f=440:r=48000:d=2,volume=4 -ac 2 -c:a libvorbis %s", 48000, 2, 2.0, 0.01 },
        FormatCase { "s.opus", "ffmpeg", "-f lavfi -i sine=f=440:r=48000:d=2,volume=4 -ac 2 -c:a libopus -b:a 128k %s", 48000, 2, 2.0, 0.0 },
        FormatCase { "m.opus", "ffmpeg", "-f lavfi -i sine=f=440:r=48000:d=2,volume=4 -ac 1 -c:a libopus %s", 48000, 1, 2.0, 0.0 },
        FormatCase { "s.m4a", "ffmpeg", "-f lavfi -i sine=f=440:r=44100:d=2,volume=4 -ac 2 -c:a aac %s", 44100, 2, 2.0, 0.03 },
        FormatCase { "m.mp4", "ffmpeg", "-f lavfi -i sine=f=440:r=48000:d=2,volume=4 -ac 1 -c:a aac %s", 48000, 1, 2.0, 0.03 },
        FormatCase { "adts.aac", "ffmpeg", "-f lavfi -i sine=f=440:r=22050:d=2,volume=4 -ac 2 -c:a aac -f adts %s", 22050, 2, 2.0, 0.1 }),
    [] (const auto& info)
    {
        // Test names may hold only letters, digits and underscores, so "s.wav" becomes "s_wav".
        // They must also be unique within the suite, so two rows can't share a file name.
        return juce::String (info.param.name).replaceCharacter ('.', '_').toStdString();
    });

TEST (FileLoading, ConvertsToTheTargetRateByTheCeilingOfTheRatio)
{
    zb::testing::ScratchFolder scratch;
    const auto file = scratch.file ("a.wav");
    ASSERT_TRUE (sox ("-n -r 44100 -c 2 -b 16 " + scratch.path ("a.wav") + " synth 1.2345 sine 300"));
    const auto samples = (juce::int64) std::lround (1.2345 * 44100);

    const auto up = loadAudioFile (file, 48000.0, 600.0);
    ASSERT_NE (up, nullptr);
    // 1.2345 s at 44100 Hz is 54441 samples. At 48000 Hz that makes 59255.51, which rounds up to
    // 59256 so that the end of the audio isn't lost.
    EXPECT_EQ (up->getNumSamples(), (int) std::ceil ((double) samples * 48000.0 / 44100.0));
    EXPECT_EQ (up->getNumChannels(), 2);

    // A rate within a fraction of a hertz counts as equal. Converting would give 54441.37, rounded
    // up to 54442, so the unchanged count shows that no resampling took place.
    const auto same = loadAudioFile (file, 44100.3, 600.0);
    ASSERT_NE (same, nullptr);
    EXPECT_EQ (same->getNumSamples(), samples);
}

TEST (FileLoading, KeepsOnlyTheLongestSpanFromTheStart)
{
    zb::testing::ScratchFolder scratch;
    const auto file = scratch.file ("long.flac");
    ASSERT_TRUE (sox ("-n -r 8000 -c 1 " + scratch.path ("long.flac") + " synth 20 sine 300"));
    // The last argument is the longest span in seconds: 6.5 s at 8000 Hz keeps 52000 of the 160000
    // samples.
    const auto audio = loadAudioFile (file, 8000.0, 6.5);
    ASSERT_NE (audio, nullptr);
    EXPECT_EQ (audio->getNumSamples(), 52000);
}

TEST (FileLoading, UnreadableFilesGiveNothing)
{
    zb::testing::ScratchFolder scratch;
    // This file holds proper WAV audio, so its unknown extension alone is what makes it
    // unreadable. The corrupt one is the opposite case, with a known extension over text.
    const auto unknown = scratch.file ("a.xyz");
    ASSERT_TRUE (sox ("-n -r 8000 -c 1 -t wav " + scratch.path ("a.xyz") + " synth 1 sine 300"));
    const auto corrupt = scratch.file ("bad.m4a");
    corrupt.replaceWithText ("not an mp4 file at all, just text that goes on for a while");

    for (const auto& f : { unknown, corrupt, scratch.file ("missing.wav") })
    {
        EXPECT_EQ (loadAudioFile (f, 48000.0, 600.0), nullptr) << f.getFileName();
        const auto a = analyseFile (f);
        EXPECT_FALSE (a.ok) << f.getFileName();
        EXPECT_EQ (a.duration, 0.0);
        EXPECT_EQ (a.channels, 0);
        EXPECT_TRUE (a.peaks.isEmpty());
    }
}

TEST (FileAnalysis, PeaksCoverAtMost96BlocksScaledToTheLoudest)
{
    zb::testing::ScratchFolder scratch;

    // 100 samples over 96 blocks gives one sample a block, with the last four left over. The
    // loudest sample looked at is therefore 0.5, which makes peak 10 equal 1.0 and peak 0 equal
    // 0.1 / 0.5 = 0.2.
    std::vector<float> hundred (100, 0.1f);
    hundred[99] = 1.0f; // after the 96th block: never looked at
    hundred[10] = 0.5f;
    auto a = analyseFile (writeWav (scratch.file ("100.wav"), hundred));
    ASSERT_TRUE (a.ok);
    ASSERT_EQ (a.peaks.size(), 96);
    EXPECT_NEAR ((double) a.peaks[10], 1.0, 1e-6);
    EXPECT_NEAR ((double) a.peaks[0], 0.2, 1e-3);

    // With fewer samples than blocks there is one peak per sample, not a list filled up to 96.
    std::vector<float> fifty (50, 0.25f);
    a = analyseFile (writeWav (scratch.file ("50.wav"), fifty));
    EXPECT_EQ (a.peaks.size(), 50);

    // A file without samples still opens, so ok is true while the peaks are empty. Callers can't
    // take ok to mean there is something to draw.
    a = analyseFile (writeWav (scratch.file ("empty.wav"), {}));
    EXPECT_TRUE (a.ok);
    EXPECT_EQ (a.duration, 0.0);
    EXPECT_TRUE (a.peaks.isEmpty());

    // The loudest block is 0 here, so scaling by it would divide zero by zero. The peaks must come
    // out as plain zeros, not NaN.
    a = analyseFile (writeWav (scratch.file ("silent.wav"), std::vector<float> (4800, 0.0f)));
    ASSERT_EQ (a.peaks.size(), 96);
    for (const auto& p : a.peaks)
        EXPECT_EQ ((double) p, 0.0);

    // A burst in the middle of a quiet file peaks in its own block.
    std::vector<float> burst (9600, 0.05f);
    // 9600 samples make blocks of 100, so samples 4800 to 4899 fill block 48 exactly. The quiet
    // neighbour scales to 0.05 / 0.8 = 0.0625.
    for (int i = 4800; i < 4900; ++i)
        burst[(size_t) i] = 0.8f;
    a = analyseFile (writeWav (scratch.file ("burst.wav"), burst));
    ASSERT_EQ (a.peaks.size(), 96);
    EXPECT_NEAR ((double) a.peaks[48], 1.0, 1e-6);
    EXPECT_NEAR ((double) a.peaks[47], 0.0625, 1e-3);
}

TEST (FileAnalysis, TempoComesFromTheFirstQualifyingKey)
{
    struct Case
    {
        std::vector<std::pair<const char*, const char*>> pairs;
        std::optional<double> tempo;
    };
    // Values of 19.5, 20, 400 and 0 are passed over, and the search goes on to the next key, as
    // "tempo" 19.5 then "bpm" 120 shows. Keys match in either case, and text after the number is
    // ignored, so "128.5 bpm" reads as 128.5.
    const Case cases[] = {
        { { { "tempo", "19.5" }, { "bpm", "120" } }, 120.0 },
        { { { "bpm", "400" } }, std::nullopt },
        { { { "bpm", "20" } }, std::nullopt },
        { { { "acid tempo", "0" }, { "TBPM", "128.5 bpm" } }, 128.5 },
        { { { "ACID TEMPO", "90" }, { "tempo", "140" } }, 90.0 },
        { { { "Bpm", "abc" } }, std::nullopt },
        { {}, std::nullopt },
    };
    for (const auto& c : cases)
    {
        juce::StringPairArray metadata;
        for (const auto& [k, v] : c.pairs)
            metadata.set (k, v);
        EXPECT_EQ (tempoFromMetadata (metadata), c.tempo) << metadata.getDescription();
    }
}

TEST (FileAnalysis, ReadsTheTempoAnOpusFileDeclares)
{
    zb::testing::ScratchFolder scratch;
    ASSERT_TRUE (ffmpeg ("-f lavfi -i sine=f=440:r=48000:d=1 -c:a libopus -metadata BPM=128 " + scratch.path ("t.opus")));
    const auto a = analyseFile (scratch.file ("t.opus"));
    ASSERT_TRUE (a.ok);
    EXPECT_EQ (a.tempo, 128.0);
}

TEST (Resampling, CopiesWhenTheRatesAgreeOrAreInvalid)
{
    juce::AudioBuffer<float> in (2, 1000);
    // The second channel is the first one negated, so swapped or repeated channels would show up
    // in the sample comparison.
    for (int i = 0; i < 1000; ++i)
        in.setSample (0, i, (float) i / 1000.0f), in.setSample (1, i, -(float) i / 1000.0f);

    // Rates 0.4 Hz apart count as equal; converting would round 1000.008 up to 1001 samples. A
    // zero or negative rate has no usable ratio, so the input is copied as it is.
    for (auto [from, to] : { std::pair { 48000.0, 48000.4 }, { 0.0, 48000.0 }, { 44100.0, -1.0 } })
    {
        const auto out = resample (in, from, to);
        ASSERT_EQ (out.getNumSamples(), 1000);
        EXPECT_EQ (out.getSample (1, 500), in.getSample (1, 500));
    }

    // A third of 1000 samples is 333.3, rounded up to 334. Output sample 100 lies over input
    // sample 300, whose value on the ramp is 0.3.
    const auto down = resample (in, 48000.0, 16000.0);
    EXPECT_EQ (down.getNumSamples(), 334);
    EXPECT_EQ (down.getNumChannels(), 2);
    EXPECT_NEAR (down.getSample (0, 100), 0.3f, 0.005f);
}
} // namespace
