/*
 * Runs whole files through prepareFile and inspects what lands on disk. Most sources are
 * synthesised by command-line tools, so their length, pitch and level are known beforehand and
 * each expectation can be worked out from them. Results are read back as samples, queried with
 * soxi, or searched chunk by chunk. An empty string from prepareFile means success and other text
 * is the message for the user, so tests assert on it before they look at the output.
 */
#include "audio/prepare/PrepareFile.h"

#include "PrepareTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace zb::audiofiles;
using zb::testing::ffmpeg;
using zb::testing::readBack;
using zb::testing::sox;
using zb::testing::soxi;

class Prepare : public ::testing::Test
{
protected:
    /** A file made by sox: the output options ("-r 48000 -c 2") go before the file, the
        effects ("synth 1 sine 440") after it. */
    juce::File make (const juce::String& name, const juce::String& soxArguments)
    {
        // The arguments must contain "synth" or "trim", because the file name is inserted just
        // before that word. For "-r 48000 -c 1 trim 0 0" the rate and channels go before the name
        // and "trim 0 0" after it. The leading "-n" is sox's null input, so no source file is
        // needed.
        const auto synth = soxArguments.indexOf ("synth");
        const auto cut = synth >= 0 ? synth : soxArguments.indexOf ("trim");
        EXPECT_TRUE (sox ("-n " + soxArguments.substring (0, cut) + scratch.path (name) + " " + soxArguments.substring (cut)));
        return scratch.file (name);
    }

    zb::testing::ScratchFolder scratch;
};

TEST_F (Prepare, OutputLengthFollowsTheClampedFactor)
{
    const auto source = make ("in.wav", "-r 48000 -c 2 -b 16 synth 3 sine 440 vol 0.5");
    const int length = 144000;

    struct Case
    {
        // A speed factor: 2.0 halves the length and 0.75 stretches it by a third.
        double factor;
        int semitones;
        juce::int64 expected;
    };
    // The first case would give about 143993 samples if the factor were applied, so expecting
    // 144000 shows that a factor this close to 1 counts as no change. The 8.0 case expects a
    // quarter of the length and 0.1 expects four times, which puts the limits at 4 and 0.25.
    // Semitones never enter the expected length.
    const Case cases[] = {
        { 1.00005, 0, length },
        { 1.0, 2, length },
        { 2.0, 0, std::llrint (length / 2.0) },
        { 0.75, 0, std::llrint (length / 0.75) },
        { 1.3, 3, std::llrint (length / 1.3) },
        { 8.0, 0, length / 4 },
        { 0.1, 0, length * 4 },
    };
    for (const auto& c : cases)
    {
        const auto out = scratch.file ("out.wav");
        ASSERT_EQ (prepareFile (source, out, OutputFormat::wav, 48000.0, { c.factor, c.semitones, 0.0 }, {}), "") << c.factor;
        double rate = 0;
        const auto audio = readBack (out, &rate);
        EXPECT_EQ (audio.getNumSamples(), c.expected) << c.factor;
        EXPECT_EQ (audio.getNumChannels(), 2);
        EXPECT_EQ (rate, 48000.0);
        // Conformed audio sounds from its first sample to its last: no latency at either end.
        EXPECT_GT (audio.getMagnitude (0, 0, 2400), 0.2f) << c.factor;
        // This window runs from 100 ms to 50 ms before the end, so it would catch a tail of
        // silence left by processing delay.
        EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples() - 4800, 2400), 0.2f) << c.factor;
    }
}

TEST_F (Prepare, ConvertsTheRateBeforeCutting)
{
    const auto source = make ("in.flac", "-r 44100 -c 1 synth 5 sine 440 vol 0.5");
    const auto out = scratch.file ("cut.wav");

    // The third conform value is a length in seconds: 2.0 at the target rate of 48000 is 96000
    // samples.
    ASSERT_EQ (prepareFile (source, out, OutputFormat::wav, 48000.0, { 1.0, 0, 2.0 }, {}), "");
    auto audio = readBack (out);
    ASSERT_EQ (audio.getNumSamples(), 96000);
    EXPECT_EQ (audio.getNumChannels(), 1);
    EXPECT_EQ (audio.getSample (0, 95999), 0.0f) << "the fade ends in silence";
    // The last 5 ms are 240 samples, starting at 95760. A linear fade from 0.5 is down to 0.05
    // when 24 samples remain, just under this bound. The window before 95760 must still be at full
    // level, and the 60 samples after it only slightly lower.
    EXPECT_LT (audio.getMagnitude (0, 95976, 24), 0.06f);
    EXPECT_GT (audio.getMagnitude (0, 95400, 360), 0.45f) << "full level until the last 5 ms";
    EXPECT_GT (audio.getMagnitude (0, 95760, 60), 0.3f);

    // Asking for 10 s of a 5 s source gives the whole source, 240000 samples, with no padding.
    ASSERT_EQ (prepareFile (source, out, OutputFormat::wav, 48000.0, { 1.0, 0, 10.0 }, {}), "");
    audio = readBack (out);
    EXPECT_EQ (audio.getNumSamples(), (int) std::ceil (5 * 44100 * 48000.0 / 44100.0));
    EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples() - 240, 240), 0.3f) << "no cut, no fade";

    ASSERT_EQ (prepareFile (source, out, OutputFormat::wav, 0.0, {}, {}), "");
    EXPECT_EQ (soxi ("-r", out), "44100") << "no target rate keeps the source's";
}

TEST_F (Prepare, TransposesBySemitonesMeasuredAtTheSpectralPeak)
{
    const auto source = make ("a.wav", "-r 48000 -c 1 synth 3 sine 440 vol 0.5");
    const auto out = scratch.file ("t.wav");
    for (int semis : { 7, -5, 12 })
    {
        ASSERT_EQ (prepareFile (source, out, OutputFormat::wav, 48000.0, { 1.0, semis, 0.0 }, {}), "");
        const auto audio = readBack (out);
        const double expected = 440.0 * std::pow (2.0, semis / 12.0);
        // The expected peaks are about 659.3, 329.6 and 880 Hz, all inside the 150 to 1000 Hz
        // search range. Analysis starts one second in, away from the edges, and the tolerance is
        // 0.3 percent of the target.
        EXPECT_NEAR (zb::testing::spectralPeak (audio, 48000.0, 48000, 16384, 150, 1000), expected, expected * 0.003) << semis;
    }

    // Tempo and key together: a third shorter, a fifth up.
    ASSERT_EQ (prepareFile (source, out, OutputFormat::wav, 48000.0, { 1.5, 7, 0.0 }, {}), "");
    const auto audio = readBack (out);
    EXPECT_EQ (audio.getNumSamples(), 96000);
    EXPECT_NEAR (zb::testing::spectralPeak (audio, 48000.0, 24000, 16384, 150, 1000), 659.26, 2.0);
}

TEST_F (Prepare, WavCarriesItsAcidAndInfoChunks)
{
    const auto source = make ("a.wav", "-r 48000 -c 2 synth 1 sine 440");
    struct Case
    {
        PrepareOptions options;
        // Bit values as the cases use them: 0x01 for one-shot, 0x02 for root set and 0x04 for
        // stretch.
        uint32_t flags;
        uint16_t root;
        uint32_t beats;
        uint16_t numerator, denominator;
        float tempo;
    };
    // Tempo, beats, root and time signature stay at their defaults, so this case also pins what is
    // written for unset values: zeros and 4/4.
    PrepareOptions oneShot;
    oneShot.oneShot = true;
    oneShot.title = "Kick";
    oneShot.comment = "from the library";

    PrepareOptions loop;
    loop.bpm = 120.0;
    loop.hasBpm = true;
    loop.rootNote = 62;
    loop.hasRootNote = true;
    loop.beats = 8;
    loop.hasBeats = true;
    loop.numerator = 6;
    loop.denominator = 8;
    loop.title = "Groove";

    const Case cases[] = {
        // One-shot without a root: only the one-shot flag; stretch and root-set clear.
        { oneShot, 0x01, 0, 0, 4, 4, 0.0f },
        // A loop: root set and stretch.
        { loop, 0x02 | 0x04, 62, 8, 6, 8, 120.0f },
    };

    for (const auto& c : cases)
    {
        const auto out = scratch.file ("tagged.wav");
        ASSERT_EQ (prepareFile (source, out, OutputFormat::wav, 48000.0, {}, c.options), "");
        EXPECT_EQ (soxi ("-b", out), "24");

        auto chunks = zb::testing::riffChunks (out);
        ASSERT_EQ (chunks.count ("acid"), 1u);
        // The pointer looks into the block owned by the map, so that entry must stay in place
        // while the fields are read. Little-endian fields: flags at 0, root at 4, beats at 12,
        // denominator at 16, numerator at 18 and tempo at 20. The denominator comes first, which
        // only the 6/8 loop can prove, since 4/4 reads the same either way.
        const auto* a = static_cast<const char*> (chunks["acid"].getData());
        EXPECT_EQ (juce::ByteOrder::littleEndianInt (a), c.flags) << c.options.title;
        EXPECT_EQ (juce::ByteOrder::littleEndianShort (a + 4), c.root);
        EXPECT_EQ (juce::ByteOrder::littleEndianInt (a + 12), c.beats);
        EXPECT_EQ (juce::ByteOrder::littleEndianShort (a + 16), c.denominator);
        EXPECT_EQ (juce::ByteOrder::littleEndianShort (a + 18), c.numerator);
        float tempo;
        // Copying the bytes avoids reading a float through a char pointer that may not be aligned
        // for it.
        std::memcpy (&tempo, a + 20, 4);
        EXPECT_EQ (tempo, c.tempo);

        ASSERT_EQ (chunks.count ("LIST"), 1u);
        // The size is passed explicitly because chunk data can hold zero bytes, which would
        // otherwise end the string early.
        const std::string list (static_cast<const char*> (chunks["LIST"].getData()), chunks["LIST"].getSize());
        const auto has = [&] (const juce::String& text)
        { return list.find (text.toStdString()) != std::string::npos; };
        EXPECT_EQ (list.substr (0, 4), "INFO");
        EXPECT_TRUE (has ("INAM") && has (c.options.title)) << c.options.title;
        EXPECT_TRUE (has ("ISFT") && has ("Zembroline plugin"));
        if (c.options.comment.isNotEmpty())
            EXPECT_TRUE (has ("CMNT") && has (c.options.comment));
    }
}

TEST_F (Prepare, WritesAiffAndFlacAt24Bits)
{
    const auto source = make ("a.wav", "-r 44100 -c 2 synth 1 sine 440 vol 0.5");
    // One second at 44100 has to come out as 48000 samples, so the sample count proves real
    // resampling and not just a changed rate in the header.
    for (auto [format, name] : { std::pair { OutputFormat::aiff, "out.aif" }, { OutputFormat::flac, "out.flac" } })
    {
        const auto out = scratch.file (name);
        ASSERT_EQ (prepareFile (source, out, format, 48000.0, {}, {}), "") << name;
        EXPECT_EQ (soxi ("-r", out), "48000") << name;
        EXPECT_EQ (soxi ("-c", out), "2") << name;
        EXPECT_EQ (soxi ("-b", out), "24") << name;
        EXPECT_EQ (soxi ("-s", out), "48000") << name;
    }
}

TEST_F (Prepare, Mp3IsCopiedOnlyFromAnMp3Source)
{
    ASSERT_TRUE (ffmpeg ("-f lavfi -i sine=d=1 -c:a libmp3lame " + scratch.path ("src.mp3")));
    const auto mp3 = scratch.file ("src.mp3");
    const auto copy = scratch.file ("out/copy.mp3");
    // preparedFileFor names the file that prepareFile will really write. Here it is the requested
    // one, while a WAV source below gets a .wav name in its place.
    EXPECT_EQ (preparedFileFor (mp3, copy, OutputFormat::mp3), copy);
    // These conform values would halve the length, shift the pitch and cut at half a second if
    // they were applied, so equal bytes show that they are not.
    ASSERT_EQ (prepareFile (mp3, copy, OutputFormat::mp3, 48000.0, { 2.0, 3, 0.5 }, {}), "");
    juce::MemoryBlock a, b;
    mp3.loadFileAsData (a);
    copy.loadFileAsData (b);
    EXPECT_EQ (a, b) << "copied unchanged, conform and all ignored";

    // Anything else is converted, never WAV bytes under an MP3 name.
    const auto wav = make ("src.wav", "-r 48000 -c 1 synth 1 sine 440");
    const auto asked = scratch.file ("out/asked.mp3");
    const auto expected = scratch.file ("out/asked.wav");
    EXPECT_EQ (preparedFileFor (wav, asked, OutputFormat::mp3), expected);
    ASSERT_EQ (prepareFile (wav, asked, OutputFormat::mp3, 48000.0, {}, {}), "");
    EXPECT_FALSE (asked.exists());
    EXPECT_EQ (soxi ("-t", expected), "wav");

    // A folder that cannot be made: the copy fails.
    scratch.file ("blocker").replaceWithText ("a file where a folder should be");
    EXPECT_EQ (prepareFile (mp3, scratch.file ("blocker/x.mp3"), OutputFormat::mp3, 48000.0, {}, {}),
               "Not enough disk space to prepare this file.");
}

TEST_F (Prepare, FailuresLeaveTheDestinationAsItWas)
{
    const auto out = scratch.file ("keep.wav");
    out.replaceWithText ("the earlier file");
    // Each failing call targets the same existing file, whose plain text would show the slightest
    // overwrite. The count compares all files in the folder with those ending in .wav, .txt or
    // .flac, so a leftover with another extension makes the two sides differ.
    const auto check = [&] (const juce::File& source, Conform conform, const char* expected)
    {
        EXPECT_EQ (prepareFile (source, out, OutputFormat::wav, 48000.0, conform, {}), expected) << source.getFileName();
        EXPECT_EQ (out.loadFileAsString(), "the earlier file");
        EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFiles), scratch.folder.getNumberOfChildFiles (juce::File::findFiles, "*.wav") + scratch.folder.getNumberOfChildFiles (juce::File::findFiles, "*.txt") + scratch.folder.getNumberOfChildFiles (juce::File::findFiles, "*.flac"))
            << "no temporary file left";
    };

    const auto text = scratch.file ("notes.txt");
    text.replaceWithText ("not audio");
    check (text, {}, "This file can't be read.");
    check (scratch.file ("missing.wav"), {}, "This file can't be read.");
    // Trimming to zero length leaves a readable WAV with no samples, which gets a different
    // message from a file that can't be read.
    check (make ("empty.wav", "-r 48000 -c 1 trim 0 0"), {}, "This file can't be played.");
    // 0.01 s is only 480 samples, and the 2.0 factor is what makes that too short.
    check (make ("short.wav", "-r 48000 -c 1 synth 0.01 sine 440"), { 2.0, 0, 0.0 }, "This file is too short to change its tempo.");
    // Held whole in memory, so over an hour is refused before anything is decoded.
    ASSERT_TRUE (ffmpeg ("-f lavfi -i anullsrc=r=1000:cl=mono -t 3601 -c:a pcm_u8 " + scratch.path ("long.wav")));
    check (scratch.file ("long.wav"), {}, "This file is longer than an hour, too long to prepare.");

    ASSERT_EQ (prepareFile (make ("ok.wav", "-r 48000 -c 1 synth 0.5 sine 440"), out, OutputFormat::wav, 48000.0, {}, {}), "");
    EXPECT_EQ (soxi ("-s", out), "24000") << "replaced once complete";
}

TEST (OutputFormats, ParseAndExtension)
{
    // Case is ignored. "MP3-320" still counts as MP3 despite its suffix, but "flac2" does not
    // count as FLAC, and unknown names fall back to WAV.
    const std::pair<const char*, OutputFormat> cases[] = {
        { "aif", OutputFormat::aiff },
        { "AIFF", OutputFormat::aiff },
        { "aifc", OutputFormat::aiff },
        { "flac", OutputFormat::flac },
        { "FLAC", OutputFormat::flac },
        { "flac2", OutputFormat::wav },
        { "mp3", OutputFormat::mp3 },
        { "MP3-320", OutputFormat::mp3 },
        { "wav", OutputFormat::wav },
        { "", OutputFormat::wav },
        { "ogg", OutputFormat::wav },
    };
    for (const auto& [text, format] : cases)
        EXPECT_EQ (parseFormat (text), format) << text;

    EXPECT_EQ (extensionFor (OutputFormat::wav), "wav");
    EXPECT_EQ (extensionFor (OutputFormat::aiff), "aif");
    EXPECT_EQ (extensionFor (OutputFormat::flac), "flac");
    EXPECT_EQ (extensionFor (OutputFormat::mp3), "mp3");
}
} // namespace
