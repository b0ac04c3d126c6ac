/*
 * Pins down the pure functions that decide how a preview follows the host: which class a shape
 * text gives, how far it may be transposed, at what ratio it plays and how many samples it waits
 * for a bar line. None of them needs a voice or a buffer, so plain tables of inputs and results
 * are enough. The last test ties the bar wait to the bar search used by captures, because the two
 * have to agree to the sample.
 */
#include "audio/preview/PreviewTypes.h"

#include <gtest/gtest.h>

namespace
{
TEST (PreviewClass, ComesFromTheExactShapeText)
{
    // The match is on the whole text and its case: "Loop" and "loop " both fall through to 4, as
    // does an empty text.
    const std::pair<const char*, int> rows[] = { { "loop", 0 }, { "one-shot", 1 }, { "oneshot", 1 }, { "song", 2 }, { "audio", 2 }, { "stems", 2 }, { "midi", 3 }, { "Loop", 4 }, { "loop ", 4 }, { "", 4 }, { "drums", 4 } };
    for (const auto& [shape, cls] : rows)
        EXPECT_EQ (zb::previewClass (shape), cls) << "'" << shape << "'";
}

TEST (ClampSemitones, StaysWithinAnOctave)
{
    EXPECT_EQ (zb::clampSemitones (20), 12);
    EXPECT_EQ (zb::clampSemitones (-20), -12);
    EXPECT_EQ (zb::clampSemitones (7), 7);
}

TEST (SyncRatio, FollowsTheHostWhereTheClassDoes)
{
    struct Row
    {
        const char* what;
        int cls;
        std::optional<double> material, host;
        bool sync;
        double ratio;
    };
    // The ratio is host tempo over material tempo, 130 / 100 = 1.3. A song follows only up to 25 %
    // either way, with both limits included, and otherwise plays at 1.0. A missing tempo and a
    // tempo of 0 both give 1.0, so there is no division by zero.
    const Row rows[] = {
        { "loop 100 under 130", zb::previewLoop, 100.0, 130.0, true, 1.3 },
        { "midi 120 under 60", zb::previewMidi, 120.0, 60.0, true, 0.5 },
        { "song more than 25 % apart", zb::previewSong, 100.0, 130.0, true, 1.0 },
        { "song 120", zb::previewSong, 100.0, 120.0, true, 1.2 },
        { "song exactly 25 % slower", zb::previewSong, 100.0, 75.0, true, 0.75 },
        { "song exactly 25 % faster", zb::previewSong, 100.0, 125.0, true, 1.25 },
        { "one-shot", zb::previewOneShot, 100.0, 130.0, true, 1.0 },
        { "other", zb::previewOther, 100.0, 130.0, true, 1.0 },
        { "sync off", zb::previewLoop, 100.0, 130.0, false, 1.0 },
        { "no material tempo", zb::previewLoop, std::nullopt, 130.0, true, 1.0 },
        { "no host tempo", zb::previewLoop, 100.0, std::nullopt, true, 1.0 },
        { "material tempo 0", zb::previewLoop, 0.0, 130.0, true, 1.0 },
        { "host tempo 0", zb::previewLoop, 100.0, 0.0, true, 1.0 },
        { "ten times (limited by the voice)", zb::previewLoop, 100.0, 1000.0, true, 10.0 },
    };
    for (const auto& r : rows)
        EXPECT_DOUBLE_EQ (zb::syncRatio (r.cls, r.material, r.host, r.sync), r.ratio) << r.what;
}

TEST (BarAlignedStart, WaitsForTheNextBarLineOnlyWhenSyncedToAPlayingHost)
{
    zb::PreviewTransport t;
    t.playing = true;
    t.ppq = 1.0;
    t.tempo = 120.0;
    // At 120 BPM a quarter has 22050 samples, and from ppq 1.0 the bar line at 4.0 is three
    // quarters away: 66150.
    EXPECT_EQ (zb::barAlignedStart (true, t, 44100), 66150);
    EXPECT_EQ (zb::barAlignedStart (false, t, 44100), 0);
    t.ppq = 4.0;
    EXPECT_EQ (zb::barAlignedStart (true, t, 44100), 0) << "on a bar line";
    t.ppq = 2.0;
    t.lastBarStart = 1.5;
    // Bars now count from 1.5, so the next line is at 5.5, which is 3.5 quarters after 2.0.
    EXPECT_EQ (zb::barAlignedStart (true, t, 48000), 3.5 * 24000) << "bars from the host's last bar start";
    t.playing = false;
    EXPECT_EQ (zb::barAlignedStart (true, t, 48000), 0);
    t.playing = true;
    t.tempo.reset();
    EXPECT_EQ (zb::barAlignedStart (true, t, 48000), 0);
}

// The preview starts on the sample where a bars capture armed in the same block starts.
TEST (BarAlignedStart, LandsOnTheCapturesSample)
{
    // 3.9999999 lies a tiny fraction of a sample before the bar line, where two different
    // roundings would part by one sample.
    for (double ppq : { 0.1, 1.0, 2.999999, 3.9999999, 3.7654321 })
        for (double tempo : { 97.0, 120.0, 173.3 })
        {
            zb::PreviewTransport t;
            t.playing = true;
            t.ppq = ppq;
            t.tempo = tempo;
            const int64_t preRoll = zb::barAlignedStart (true, t, 44100);
            const double spq = zb::samplesPerQuarter (tempo, 44100);
            std::optional<int64_t> capture;
            // Searches block by block as a capture does. For ppq 1.0 at 120 BPM the hit is in the
            // block at 66048 with offset 102, which makes 66150. The limit lets the search run
            // past the expected sample, so that a late hit shows up as a wrong number.
            for (int64_t pos = 0; pos <= preRoll + 512 && ! capture; pos += 512)
                if (auto off = zb::nextBarOffset (ppq + pos / spq, tempo, 44100, 512, {}, std::nullopt))
                    capture = pos + *off;
            ASSERT_TRUE (capture.has_value());
            EXPECT_EQ (*capture, preRoll) << "ppq " << ppq << " tempo " << tempo;
        }
}
} // namespace
