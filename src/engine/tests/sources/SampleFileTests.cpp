/*
 * Checks the loader that turns the bytes of an audio file into a buffer at the engine's rate.
 * Files are built in memory, written by hand or encoded with libsndfile, and some are then altered
 * to declare something untrue. Accepted files are compared sample by sample with their source;
 * refused ones must throw a particular sentence, which a helper turns into a plain string. An
 * optional memory budget is shared between loads to show when it is charged and when it must stay
 * as it was.
 */
#include "AudioFiles.h"
#include "samples/SampleErrors.h"
#include "samples/SampleFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace zb::test
{
namespace
{
    // Samples are interleaved, and the later channels carry -0.5 times the first, so swapped
    // channels are noticed. Values are multiples of 1/128 between -0.78125 and 0.765625, which
    // 16-bit, 24-bit and float formats can all hold.
    std::vector<float> ramp (int frames, int channels)
    {
        std::vector<float> v ((size_t) (frames * channels));
        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                v[(size_t) (f * channels + c)] = (float) ((f % 100) - 50) / 64.0f * (c == 0 ? 1.0f : -0.5f);
        return v;
    }

    // STREAMINFO follows "fLaC" and its 4-byte block header; the 36-bit total sits at bytes 13..17.
    Bytes withFlacTotal (Bytes flac, unsigned long long total)
    {
        unsigned char* p = flac.data() + 8 + 13;
        // Only the low four bits of this byte belong to the total; the high four are part of the
        // preceding field and are kept. 57600001 is 0x36EE801, so here the low bits become 0 and
        // the next bytes 03 6E E8 01.
        p[0] = (unsigned char) ((p[0] & 0xF0) | ((total >> 32) & 0x0F));
        p[1] = (unsigned char) (total >> 24);
        p[2] = (unsigned char) (total >> 16);
        p[3] = (unsigned char) (total >> 8);
        p[4] = (unsigned char) total;
        return flac;
    }

    Bytes smallFlac (int channels, int rate)
    {
        // A constant signal compresses to very little, which keeps the file tiny whatever total is
        // later written into its header.
        return encodeWithSndfile (std::vector<float> ((size_t) (1000 * channels), 0.25f), channels, rate, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    }

    // Gives the exception's sentence or "accepted", so both outcomes fit one string comparison. An
    // exception not derived from std::runtime_error passes through and fails the test. The loaded
    // buffer is dropped.
    std::string refusal (const Bytes& bytes, double engineRate = 48000.0, SampleMemoryBudget* budget = nullptr)
    {
        try
        {
            loadSampleFile (bytes.data(), bytes.size(), engineRate, budget);
        }
        catch (const std::runtime_error& e)
        {
            return e.what();
        }
        return "accepted";
    }
} // namespace

TEST (SampleFile, refusesFilesWithTheirSentence)
{
    const auto stereo = ramp (100, 2);
    // A complete ten-byte ID3v2 header whose size field is zero, so the real file starts directly
    // behind it.
    Bytes id3Flac = { 'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0 };
    const auto flac = smallFlac (2, 44100);
    id3Flac.insert (id3Flac.end(), flac.begin(), flac.end());
    Bytes id3Wav = { 'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0 };
    const auto wav = makeWav (stereo, 2, 44100);
    id3Wav.insert (id3Wav.end(), wav.begin(), wav.end());

    struct Case
    {
        const char* name;
        // A function instead of ready bytes, so each file is built only when its turn comes. The
        // lambdas refer to the locals above, which outlive the loop.
        std::function<Bytes()> bytes;
        std::string text;
    };
    const Case cases[] = {
        { "empty", []
          { return Bytes {}; },
          sampleerrors::tooSmall },
        { "eleven bytes", []
          { return Bytes (11, 'R'); },
          sampleerrors::tooSmall },
        { "twelve bytes of garbage", []
          { return Bytes (12, 0x5a); },
          sampleerrors::unreadable },
        { "RIFF header cut short", [&]
          { auto w = makeWav (stereo, 2, 44100); w.resize (20); return w; },
          sampleerrors::unreadable },
        { "AIFF", [&]
          { return encodeWithSndfile (stereo, 2, 44100, SF_FORMAT_AIFF | SF_FORMAT_PCM_16); },
          sampleerrors::unreadable },
        { "Ogg Vorbis", [&]
          { return encodeWithSndfile (ramp (4000, 2), 2, 44100, SF_FORMAT_OGG | SF_FORMAT_VORBIS); },
          sampleerrors::unreadable },
        { "FLAC behind an ID3 tag", [&]
          { return id3Flac; },
          sampleerrors::unreadable },
        // The first bytes must name one of the accepted containers themselves.
        { "WAV behind an ID3 tag", [&]
          { return id3Wav; },
          sampleerrors::unreadable },
        { "big-endian RIFX WAV", [&]
          { return encodeWithSndfile (stereo, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG); },
          sampleerrors::unreadable },
        { "RIFF holding no WAVE", [&]
          { auto w = makeWav (stereo, 2, 44100); std::memcpy (w.data() + 8, "AVI ", 4); return w; },
          sampleerrors::unreadable },
        { "nine channels", []
          { return makeWav (ramp (10, 9), 9, 44100); },
          sampleerrors::channelCount },
        { "7999 Hz", [&]
          { return makeWav (stereo, 2, 7999); },
          sampleerrors::sampleRate },
        { "384001 Hz", [&]
          { return makeWav (stereo, 2, 384001); },
          sampleerrors::sampleRate },
        { "FLAC declaring one frame over five minutes", []
          { return withFlacTotal (smallFlac (2, 192000), 57600001); },
          sampleerrors::tooLong },
        // 120 bytes that would become 2.7 GB at 48 kHz: refused before any decoding.
        { "tiny FLAC declaring gigabytes", []
          { return withFlacTotal (smallFlac (8, 8000), 57600000); },
          sampleerrors::overBudget },
    };
    // No budget is passed, so the gigabyte case shows that a memory limit applies without one:
    // 57600000 frames at 8 kHz become 345.6 million at 48 kHz, times two channels of four bytes.
    for (const auto& c : cases)
        EXPECT_EQ (refusal (c.bytes()), c.text) << c.name;
}

TEST (SampleFile, acceptsTheBoundaryRatesAndChannelCounts)
{
    // These are the last accepted values next to the refused 7999 Hz, 384001 Hz and nine channels.
    // The engine rate equals the file's rate, so the output is no longer than the input.
    EXPECT_EQ (refusal (makeWav (ramp (100, 1), 1, 8000), 8000), "accepted");
    EXPECT_EQ (refusal (makeWav (ramp (100, 8), 8, 384000), 384000), "accepted");
}

TEST (SampleFile, decodesEveryAcceptedContainerToTheSameSamples)
{
    const int frames = 300;
    const auto source = ramp (frames, 2);
    struct Case
    {
        const char* name;
        Bytes bytes;
        float tolerance;
    };
    // The files are already at the engine rate, so no filter alters the samples and they can be
    // compared directly. Float formats must match exactly, 16-bit ones within two steps of
    // 1/32768, and 24-bit ones within about eight of their steps.
    const Case cases[] = {
        { "WAV 16-bit written by hand", makeWav (source, 2, 48000), 1.0f / 16384.0f },
        { "WAV float written by hand", makeWav (source, 2, 48000, true), 0.0f },
        { "WAV extensible 24-bit", encodeWithSndfile (source, 2, 48000, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24), 1.0e-6f },
        { "RF64", encodeWithSndfile (source, 2, 48000, SF_FORMAT_RF64 | SF_FORMAT_FLOAT), 0.0f },
        { "Wave64", encodeWithSndfile (source, 2, 48000, SF_FORMAT_W64 | SF_FORMAT_PCM_16), 1.0f / 16384.0f },
        { "FLAC 16-bit", encodeWithSndfile (source, 2, 48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16), 1.0f / 16384.0f },
        { "FLAC 24-bit", encodeWithSndfile (source, 2, 48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_24), 1.0e-6f },
    };
    for (const auto& c : cases)
    {
        // Reports a failed encoding as such, before it could look like a refusal by the loader.
        ASSERT_FALSE (c.bytes.empty()) << c.name;
        const auto buffer = loadSampleFile (c.bytes.data(), c.bytes.size(), 48000.0);
        ASSERT_EQ (buffer->length(), (size_t) frames) << c.name;
        ASSERT_TRUE (buffer->stereo) << c.name;
        ASSERT_EQ (buffer->right.size(), (size_t) frames) << c.name;
        for (int f = 0; f < frames; ++f)
        {
            ASSERT_NEAR (buffer->left[(size_t) f], source[(size_t) (2 * f)], c.tolerance) << c.name << " frame " << f;
            ASSERT_NEAR (buffer->right[(size_t) f], source[(size_t) (2 * f + 1)], c.tolerance) << c.name << " frame " << f;
        }
    }
}

TEST (SampleFile, aMonoFileAt44100BecomesAMonoBufferAt48000)
{
    for (int n : { 44100, 1000, 12345 })
    {
        const auto wav = makeWav (ramp (n, 1), 1, 44100);
        const auto buffer = loadSampleFile (wav.data(), wav.size(), 48000.0);
        EXPECT_FALSE (buffer->stereo);
        EXPECT_TRUE (buffer->right.empty());
        // Whole-number arithmetic rounds down as the converter does: 12345 frames give 13436.7, so
        // 13436.
        EXPECT_EQ (buffer->length(), (size_t) ((long long) n * 48000 / 44100)) << n;
    }
}

TEST (SampleFile, aSixChannelFileKeepsItsFirstTwoChannels)
{
    const int frames = 64;
    std::vector<float> six ((size_t) frames * 6);
    // Each channel holds its own constant, 0.125, 0.25, 0.375 and so on, so mixing in a later
    // channel would change the two results.
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < 6; ++c)
            six[(size_t) (f * 6 + c)] = 0.125f * (float) (c + 1);
    const auto wav = makeWav (six, 6, 48000, true);
    const auto buffer = loadSampleFile (wav.data(), wav.size(), 48000.0);
    ASSERT_TRUE (buffer->stereo);
    EXPECT_EQ (buffer->left, std::vector<float> ((size_t) frames, 0.125f));
    EXPECT_EQ (buffer->right, std::vector<float> ((size_t) frames, 0.25f));
}

TEST (SampleFile, denormalRangeAndNonFiniteSamplesBecomeExactZeros)
{
    const float inf = std::numeric_limits<float>::infinity();
    // The small values are still normal floats, which go down to about 1.2e-38, so the cut is made
    // much earlier: 9.9e-21 is dropped and 1.0e-19 is kept with its sign.
    const std::vector<float> in = { 1.0e-21f, -1.0e-25f, 1.0e-19f, -1.0e-19f, std::nanf (""), inf, -inf, 0.5f, 9.9e-21f, 0.0f, 0.0f, 0.0f };
    const std::vector<float> expected = { 0.0f, 0.0f, 1.0e-19f, -1.0e-19f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f };
    const auto wav = makeWav (in, 1, 48000, true);
    const auto buffer = loadSampleFile (wav.data(), wav.size(), 48000.0);
    ASSERT_EQ (buffer->left.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (buffer->left[i], expected[i]) << i;
        // Negative zero compares equal to zero, so the sign is tested separately; -1.0e-25 has to
        // become positive zero.
        EXPECT_FALSE (std::signbit (buffer->left[i]) && expected[i] == 0.0f) << i;
    }
}

TEST (SampleFile, aPackageBudgetIsChargedPerBufferAndUntouchedByARefusal)
{
    const auto wav = makeWav (ramp (1000, 2), 2, 48000);
    // 16100 bytes: each stereo load takes 1000 * 2 * 4 = 8000, so a third would need 24000.
    SampleMemoryBudget budget (2 * 1000 * sizeof (float) * 2 + 100); // room for two buffers
    loadSampleFile (wav.data(), wav.size(), 48000.0, &budget);
    // The charge remains although the returned buffer was discarded at once, so dropping a buffer
    // does not give its memory back to the budget.
    EXPECT_EQ (budget.usedBytes(), 8000u);
    loadSampleFile (wav.data(), wav.size(), 48000.0, &budget);
    EXPECT_EQ (budget.usedBytes(), 16000u);
    EXPECT_EQ (refusal (wav, 48000.0, &budget), sampleerrors::overBudget);
    EXPECT_EQ (budget.usedBytes(), 16000u);
    EXPECT_EQ (refusal (Bytes (11, 0)), sampleerrors::tooSmall);
    EXPECT_EQ (budget.usedBytes(), 16000u);
}

TEST (SampleFile, aFlacWithoutATotalIsReadToItsEndAndStillBounded)
{
    // A total of 0 means unknown in FLAC, so the length is learned only by decoding.
    const auto unknown = withFlacTotal (smallFlac (1, 48000), 0);
    const auto buffer = loadSampleFile (unknown.data(), unknown.size(), 48000.0);
    EXPECT_EQ (buffer->length(), 1000u);

    // Room for 999 mono samples when the file holds 1000. The header cannot reveal this, so the
    // refusal has to come from the frames actually read, and it must leave nothing charged.
    SampleMemoryBudget tight (999 * sizeof (float));
    EXPECT_EQ (refusal (unknown, 48000.0, &tight), sampleerrors::overBudget);
    EXPECT_EQ (tight.usedBytes(), 0u);
}

} // namespace zb::test
