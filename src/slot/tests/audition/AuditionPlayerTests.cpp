/*
 * Checks the audition player from the outside: tones are written to temporary WAV files, played,
 * and mixed into buffers block by block as an audio callback would do. Sound arrives through a
 * read-ahead some time after play returns, so the tests poll with short sleeps instead of
 * expecting it in the first block. They cover channel mapping, silence before prepare, the end of
 * a file, a missing file and resampling.
 */
#include "slot/audition/AuditionPlayer.h"
#include "slot/tests/support/SlotFixtures.h"

#include <gtest/gtest.h>

namespace
{
using slottest::TempFolders;

juce::File writeTone (const TempFolders& folders, const char* name, int frames, double rate, int channels)
{
    const auto f = folders.file (name);
    const auto wav = slottest::toneWav (frames, rate, 441.0, channels);
    f.replaceWithData (wav.getData(), wav.getSize());
    return f;
}

// Mixes blocks until the read-ahead has delivered sound (or a second has passed).
juce::AudioBuffer<float> mixUntilSound (zbhost::AuditionPlayer& player, int channels, int n = 512)
{
    juce::AudioBuffer<float> out (channels, n);
    for (int i = 0; i < 200; ++i)
    {
        out.clear();
        player.mixInto (out);
        if (out.getMagnitude (0, 0, n) > 0.0f)
            break;
        juce::Thread::sleep (5);
    }
    // After 200 silent rounds this returns a silent buffer without failing, so a caller has to
    // check for sound itself.
    return out;
}

TEST (AuditionPlayer, aMonoFileFeedsEveryChannelAndAStereoFilesRightFeedsTheRest)
{
    TempFolders folders;
    zbhost::AuditionPlayer player;
    player.prepare (48000, 512);

    ASSERT_TRUE (player.play (writeTone (folders, "mono.wav", 48000, 48000, 1)));
    auto out = mixUntilSound (player, 2);
    // Two silent channels would also compare equal below, so sound has to be proven first.
    EXPECT_GT (out.getMagnitude (0, 0, 512), 0.1f);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (out.getSample (0, i), out.getSample (1, i));

    ASSERT_TRUE (player.play (writeTone (folders, "stereo.wav", 48000, 48000, 2)));
    auto wide = mixUntilSound (player, 3);
    // The third output has no channel of its own in a stereo file and repeats the right one.
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (wide.getSample (2, i), wide.getSample (1, i));
    // Left and right carry different signals, so this shows that the file was not folded to mono;
    // a silent result would fail here as well.
    EXPECT_NE (wide.getSample (0, 100), wide.getSample (1, 100));
    EXPECT_EQ (player.currentFile(), folders.file ("stereo.wav").getFullPathName());
}

TEST (AuditionPlayer, addsToWhatIsThereAndReportsTheEnd)
{
    TempFolders folders;
    zbhost::AuditionPlayer player;
    const auto file = writeTone (folders, "short.wav", 2400, 48000, 1);

    // Before the first prepare nothing is mixed.
    ASSERT_TRUE (player.play (file));
    juce::AudioBuffer<float> out (2, 512);
    out.clear();
    player.mixInto (out);
    EXPECT_EQ (out.getMagnitude (0, 0, 512), 0.0f);

    player.prepare (48000, 512);
    // The file is started again now that the player is prepared.
    ASSERT_TRUE (player.play (file));
    auto mixed = mixUntilSound (player, 2);
    EXPECT_GT (mixed.getMagnitude (0, 0, 512), 0.0f);

    // 2400 frames at 48 kHz last 50 ms, about five blocks of 512; the 400 rounds leave ample time
    // for the read-ahead to run dry and the end to be reported.
    for (int i = 0; i < 400 && player.currentFile().isNotEmpty(); ++i)
    {
        mixed.clear();
        player.mixInto (mixed);
        juce::Thread::sleep (1);
    }
    EXPECT_EQ (player.currentFile(), "");

    EXPECT_FALSE (player.play (folders.file ("missing.wav")));
    juce::AudioBuffer<float> big (2, 1024);
    big.clear();
    player.mixInto (big); // longer than prepared: no audition, no harm
    EXPECT_EQ (big.getMagnitude (0, 0, 1024), 0.0f);
}

TEST (AuditionPlayer, aFileAtAnotherRatePlaysAtItsOwnPitch)
{
    TempFolders folders;
    zbhost::AuditionPlayer player;
    // A block of 4800 samples holds the whole 0.1 s that is measured, so no crossing is lost
    // between blocks.
    player.prepare (48000, 4800);
    ASSERT_TRUE (player.play (writeTone (folders, "slow.wav", 44100 * 2, 44100, 1)));
    auto out = mixUntilSound (player, 1, 4800);
    // 441 Hz at 48 kHz: count upward zero crossings over 0.1 s, about 44.
    int crossings = 0;
    for (int i = 1; i < 4800; ++i)
        crossings += out.getSample (0, i - 1) < 0.0f && out.getSample (0, i) >= 0.0f;
    // 441 Hz gives 44.1 crossings in 0.1 s. Without resampling the tone would sound at 441 * 48000
    // / 44100 = 480 Hz and give 48, outside the tolerance of 2.
    EXPECT_NEAR (crossings, 44, 2);
}

} // namespace
