/*
 * Drives single preview voices block by block, with no engine around them, and checks both what
 * they add to the output and their own state, such as readPosition and finished. readPosition
 * counts source samples, so the sync ratio shows as its step per block. Much of the material is a
 * constant level, which makes the gain of fades and limiter readable straight from the output.
 * Several tests therefore look at a sample after the 10 ms fade-in, or expect exactly the fade's
 * first step.
 */
#include "PreviewFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace previewtest;
using Voice = zb::PreviewEngine::Voice;

// The lambda refers to the voice, which has to outlive it; its rate must match the one given to
// Render::run, or the transport and the voice would drift apart.
auto voiceRenderer (Voice& v, double rate)
{
    return [&v, rate] (juce::AudioBuffer<float>& b, int n, const zb::PreviewTransport& t)
    { v.render (b, n, t, rate); };
}

TEST (PreviewVoice, SyncedStartWaitsForTheBarLineAndStartsAtFullLevel)
{
    Voice v (request (dc (200000, 0.5f), zb::previewOneShot, false), true, 0, 44100, 4096);
    // 140 blocks are 71680 samples, enough to reach the bar line at 66150, which falls 102 samples
    // into its block.
    Render r (1, 512 * 140);
    r.run (voiceRenderer (v, 44100), playingAt (1.0, 120), 44100, 512);
    EXPECT_EQ (r.at (0, 66149), 0.0f);
    EXPECT_EQ (r.at (0, 66150), 0.5f) << "3 quarter notes of 22050 samples, no fade-in";
    EXPECT_EQ (r.at (0, 66151), 0.5f);

    Voice onBar (request (dc (2000, 0.5f), zb::previewOneShot, false), true, 0, 44100, 4096);
    Render r2 (1, 512);
    r2.run (voiceRenderer (onBar, 44100), playingAt (4.0, 120), 44100, 512);
    EXPECT_FLOAT_EQ (r2.at (0, 0), 0.5f / 441.0f) << "on a bar line it starts at once, faded in";
}

TEST (PreviewVoice, StartsAtOnceWithAFadeInWhenTheHostIsStopped)
{
    Voice v (request (dc (20000, 0.5f), zb::previewOneShot, false), true, 0, 44100, 4096);
    Render r (1, 2048);
    zb::PreviewTransport stopped;
    r.run (voiceRenderer (v, 44100), stopped, 44100, 512);
    // The fade takes 441 samples at 44100 Hz. The first sample already has one step of gain rather
    // than none, so full level is reached by sample 441.
    const float step = 1.0f / (44100.0f * 0.01f);
    EXPECT_FLOAT_EQ (r.at (0, 0), 0.5f * step);
    EXPECT_LT (r.at (0, 400), 0.5f);
    EXPECT_FLOAT_EQ (r.at (0, 441), 0.5f) << "10 ms";
}

TEST (PreviewVoice, ABlockInsideThePreRollKeepsTheHostAudioBeforeTheBarLine)
{
    Voice v (request (dc (20000, 0.5f), zb::previewOneShot, false), true, 0, 48000, 4096);
    juce::AudioBuffer<float> block (1, 512);
    for (int i = 0; i < 512; ++i)
        block.setSample (0, i, 0.25f);
    // 100 samples before ppq 4.0 at 24000 samples per quarter, so the bar line falls on index 100
    // of this block. The voice adds to what is there: 0.25 + 0.5 = 0.75.
    v.render (block, 512, playingAt (4.0 - 100.0 / 24000.0, 120), 48000);
    EXPECT_EQ (block.getSample (0, 99), 0.25f);
    EXPECT_EQ (block.getSample (0, 100), 0.75f);
    EXPECT_EQ (block.getSample (0, 511), 0.75f);
}

TEST (PreviewVoice, PlaysAtTheSyncRatioWithinItsLimits)
{
    struct Row
    {
        const char* what;
        int cls;
        double material, host;
        double ratio;
    };
    // The voice limits the ratio to between 0.25 and 4: a host at 1000 BPM would give 10 and one
    // at 10 BPM would give 0.1. Songs outside their 25 % range have already been set to 1.0 by
    // then.
    const Row rows[] = {
        { "loop 100 under 130", zb::previewLoop, 100, 130, 1.3 },
        { "loop under ten times its tempo", zb::previewLoop, 100, 1000, 4.0 },
        { "loop under a tenth", zb::previewLoop, 100, 10, 0.25 },
        { "song 100 under 130", zb::previewSong, 100, 130, 1.0 },
        { "song 100 under 120", zb::previewSong, 100, 120, 1.2 },
        { "song 100 under 75", zb::previewSong, 100, 75, 0.75 },
        { "one-shot", zb::previewOneShot, 100, 130, 1.0 },
    };
    for (const auto& row : rows)
    {
        Voice v (request (dc (480000, 0.1f), row.cls, row.cls == zb::previewLoop, row.material), true, 0, 48000, 4096);
        juce::AudioBuffer<float> block (2, 512);
        block.clear();
        v.render (block, 512, playingAt (0.0, row.host), 48000);
        // At ratio 1.3 one block of 512 output samples moves the source by 665.6, so the position
        // has to keep its fraction.
        EXPECT_NEAR (v.readPosition, 512 * row.ratio, 1e-9) << row.what;
    }
}

TEST (PreviewVoice, TakesTheDirectPathOnlyWithoutTranspositionAtRatioOne)
{
    const auto audio = material (1, 48000, [] (int, int i)
                                 { return 0.5f * std::sin (i * 0.05f); });
    for (int semis : { 0, 1 })
    {
        Voice v (request (audio, zb::previewOneShot, false), true, semis, 48000, 4096);
        juce::AudioBuffer<float> block (1, 512);
        block.clear();
        zb::PreviewTransport stopped;
        // The first block takes in the whole fade-in of 480 samples. The second one plays at full
        // gain, so its sample 100 can be compared bit for bit with source sample 512 + 100.
        v.render (block, 512, stopped, 48000);
        block.clear();
        v.render (block, 512, stopped, 48000);
        // primed stays false as long as the voice copies directly, and turns true once one
        // semitone of transposition forces the other path.
        EXPECT_EQ (v.primed, semis != 0) << semis;
        if (semis == 0)
        {
            EXPECT_EQ (block.getSample (0, 100), audio->getSample (0, 612)) << "copied unchanged";
        }
        EXPECT_GT (block.getMagnitude (0, 512), 0.2f) << semis;
    }
}

TEST (PreviewVoice, ALoopJumpsBackOnTheBeatGridAfterMoreThan20ms)
{
    // A 4-beat loop at 120 BPM under a host at 120 BPM: 24000 samples per beat.
    struct Row
    {
        const char* what;
        double jumpBeats;
        bool resynced;
    };
    // At 120 BPM one beat is 500 ms, so 0.06 beats are 30 ms and 0.02 beats are 10 ms, one on each
    // side of the 20 ms threshold.
    const Row rows[] = { { "one beat", 1.0, true }, { "30 ms", 0.06, true }, { "10 ms", 0.02, false } };
    for (const auto& row : rows)
    {
        Voice v (request (dc (96000, 0.2f), zb::previewLoop, true, 120.0), true, 0, 48000, 4096);
        juce::AudioBuffer<float> block (1, 512);
        double ppq = 0.0;
        // Ten blocks bring both the host and the voice to source sample 5120, so they agree before
        // the jump.
        for (int b = 0; b < 10; ++b, ppq += 512.0 / 24000.0)
            v.render (block, 512, playingAt (ppq, 120), 48000);
        const double before = v.readPosition;
        ppq += row.jumpBeats;
        v.render (block, 512, playingAt (ppq, 120), 48000);
        // The host position is wrapped into the 96000 samples of the loop, plus the block just
        // rendered. After the one-beat jump that is 5120 + 24000 + 512 = 29632; a jump that is
        // ignored just gives 5120 + 512 = 5632.
        const double expected = std::fmod (ppq * 24000.0, 96000.0) + 512.0;
        if (row.resynced)
            EXPECT_NEAR (v.readPosition, expected, 1e-6) << row.what;
        else
            EXPECT_NEAR (v.readPosition, before + 512.0, 1e-9) << row.what;
    }
}

TEST (PreviewVoice, ANonLoopingPreviewFadesOutAtItsEndAndFinishes)
{
    // At ratio 1.3 the 13000 source samples run out after exactly 10000 output samples.
    Voice v (request (dc (13000, 0.5f), zb::previewLoop, false, 100.0), true, 0, 48000, 4096);
    juce::AudioBuffer<float> block (1, 500);
    zb::PreviewTransport t;
    // The transport is stopped but still has a tempo, and that alone sets the ratio of 130 / 100.
    t.tempo = 130.0;
    int rendered = 0;
    // Twenty blocks of 500 use up the source and the 480 samples of fade fit into the next one,
    // hence 10500. The bound of 20000 keeps a voice that never finishes from hanging the test.
    while (! v.finished.load() && rendered < 20000)
    {
        block.clear();
        v.render (block, 500, t, 48000);
        rendered += 500;
    }
    EXPECT_EQ (rendered, 10500) << "the fade of 480 samples starts at sample 10000";
    EXPECT_EQ (v.fadeGain, 0.0f);
}

TEST (PreviewVoice, TheLimiterHoldsPeaksBelowMinusOneDbAndRecoversIn50ms)
{
    const int loud = 48000;
    Voice v (request (material (1, 96000, [loud] (int, int i)
                                { return i < loud ? 2.0f : 0.5f; }),
                      zb::previewOneShot,
                      false),
             true,
             0,
             48000,
             4096);
    Render r (1, 96000);
    r.run (voiceRenderer (v, 48000), zb::PreviewTransport {}, 48000, 480);
    // 0.891251 is -1 dB as a linear level. An input of 2.0 has to be held there, which takes a
    // gain of about 0.446.
    EXPECT_NEAR (r.at (0, 1000), 0.891251f, 1e-6f);
    EXPECT_LE (r.out.getMagnitude (0, 0, 96000), 0.891252f);
    // One time constant after the drop the gain has closed 63 % of its gap to 1.
    const float g0 = 0.891251f / 2.0f;
    const float expected = 0.5f * (1.0f - (1.0f - g0) * std::exp (-1.0f));
    // 2400 samples are 50 ms at 48000 Hz. The gain has risen from 0.446 to about 0.796 by then, so
    // the input of 0.5 comes out near 0.398.
    EXPECT_NEAR (r.at (0, loud + 2400), expected, 0.01f);
}

TEST (PreviewVoice, MapsItsChannelsOntoTheOutput)
{
    zb::PreviewTransport stopped;
    {
        Voice mono (request (dc (4800, 0.5f), zb::previewOneShot, false), true, 0, 48000, 4096);
        juce::AudioBuffer<float> block (3, 1024);
        block.clear();
        mono.render (block, 1024, stopped, 48000);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ (block.getSample (c, 600), 0.5f) << "channel " << c;
    }
    {
        Voice stereo (request (material (2, 4800, [] (int c, int)
                                         { return c == 0 ? 0.5f : -0.25f; }),
                               zb::previewOneShot,
                               false),
                      true,
                      0,
                      48000,
                      4096);
        juce::AudioBuffer<float> block (1, 1024);
        block.clear();
        stereo.render (block, 1024, stopped, 48000);
        EXPECT_EQ (block.getSample (0, 600), 0.5f) << "left only";
    }
}

TEST (PreviewVoice, AStreamingVoiceWaitsNearTheEndOfItsHeadThenTakesTheFullAudio)
{
    auto req = request (dc (10000, 0.5f), zb::previewOneShot, false);
    req.streaming = true;
    Voice v (req, true, 0, 48000, 4096);
    juce::AudioBuffer<float> block (1, 512);
    // 40 blocks would need 20480 samples, twice what the head has, so a voice that did not wait
    // would run off its end. It stops at 8192 instead, where 8192 + 2048 first reaches the 10000
    // samples of the head.
    for (int b = 0; b < 40; ++b)
        v.render (block, 512, {}, 48000);
    EXPECT_LT (v.readPosition + 4 * 512, 10000.0 + 512.0);
    EXPECT_GE (v.readPosition + 4 * 512, 10000.0) << "stalled within four blocks of the end";
    EXPECT_FALSE (v.finished.load());

    const double stalledAt = v.readPosition;
    // fullAudio owns the buffer and pendingAudio carries only a raw pointer to it, so the owner
    // has to be set first.
    v.fullAudio = dc (48000, 0.5f);
    v.pendingAudio.store (v.fullAudio.get());
    block.clear();
    v.render (block, 512, {}, 48000);
    // The render that finds the pending buffer already plays from it: the position moves by a
    // whole block from where it stalled, at full level and without a new fade-in.
    EXPECT_EQ (v.readPosition, stalledAt + 512);
    EXPECT_EQ (block.getSample (0, 0), 0.5f) << "no gap";
    EXPECT_FALSE (v.streaming.load());
}
} // namespace
