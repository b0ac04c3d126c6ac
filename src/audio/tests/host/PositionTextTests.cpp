/*
 * Checks the three functions that write a time as text: formatBarsBeats, formatMinutesSeconds and
 * formatTimecode. They are tested through tables of inputs and expected strings, with rows at the
 * points where rounding, a tolerance or a fallback changes the answer. Bars, beats and ticks count
 * from 1, whereas minutes, seconds and frames count from 0.
 */
#include "audio/host/PositionText.h"

#include <gtest/gtest.h>

namespace zb
{
namespace
{
    // The two optionals are what a host may add: where the current bar began, and how many bars
    // came before it.
    struct BarsBeatsCase
    {
        const char* what;
        double ppq;
        TimeSignature signature;
        std::optional<double> lastBarStart;
        std::optional<juce::int64> barCount;
        const char* expected;
    };

    // A beat is 4 / denominator quarters and a tick is a quarter of a quarter note. In 4/4, 6.5
    // leaves 2.5 after one bar, hence beat 3, and the last 0.5 is two ticks, hence tick 3. In 7/16
    // a beat is itself 0.25, so the tick stays 1. Bars round down, so -1.0 falls in bar 0 on beat
    // 4. An ignored bar start takes its count with it: 9 has no effect in that row.
    const BarsBeatsCase barsBeatsCases[] = {
        { "the start", 0.0, { 4, 4 }, {}, {}, "1.1.1" },
        { "one quarter into 4/4", 1.0, { 4, 4 }, {}, {}, "1.2.1" },
        { "6.5 quarters into 4/4", 6.5, { 4, 4 }, {}, {}, "2.3.3" },
        { "6/8 counts eighths as beats", 3.25, { 6, 8 }, {}, {}, "2.1.2" },
        { "7/16 has one tick per beat", 0.3, { 7, 16 }, {}, {}, "1.2.1" },
        { "7/16, last beat of the bar", 1.74, { 7, 16 }, {}, {}, "1.7.1" },
        { "0/0 counts as 4/4", 6.5, { 0, 0 }, {}, {}, "2.3.3" },
        { "the host's bar start and count", 10.0, { 4, 4 }, 8.0, juce::int64 (6), "7.3.1" },
        { "the host's bar start without a count", 10.0, { 4, 4 }, 8.0, {}, "3.3.1" },
        { "a bar start after ppq is ignored", 6.0, { 4, 4 }, 6.0 + 1e-6, juce::int64 (9), "2.3.1" },
        { "a bar start within the tolerance counts", 6.0, { 4, 4 }, 6.0 + 1e-10, juce::int64 (9), "10.1.1" },
        { "a bar line within the tolerance is on it", 4.0 - 1e-10, { 4, 4 }, {}, {}, "2.1.1" },
        { "before the timeline start", -1.0, { 4, 4 }, {}, {}, "0.4.1" },
    };

    class FormatBarsBeats : public ::testing::TestWithParam<BarsBeatsCase>
    {
    };

    TEST_P (FormatBarsBeats, Counts)
    {
        const auto& c = GetParam();
        EXPECT_EQ (formatBarsBeats (c.ppq, c.signature, c.lastBarStart, c.barCount), c.expected) << c.what;
    }

    INSTANTIATE_TEST_SUITE_P (Cases, FormatBarsBeats, ::testing::ValuesIn (barsBeatsCases));

    TEST (FormatMinutesSeconds, RoundsToMillisecondsAndClampsNegativeTimes)
    {
        // The time is rounded to whole milliseconds before it is split, so 3599.9996 carries over
        // to "60:00.000" and never shows 60 in the seconds. Minutes run on past 59, as there is no
        // hours field.
        const std::pair<double, const char*> cases[] = {
            { 0.0, "0:00.000" },
            { 61.5, "1:01.500" },
            { 0.0004, "0:00.000" },
            { 0.0005, "0:00.001" },
            { 3599.9996, "60:00.000" },
            { -3.0, "0:00.000" },
        };
        for (const auto& [seconds, expected] : cases)
            EXPECT_EQ (formatMinutesSeconds (seconds), expected) << seconds;
    }

    TEST (FormatTimecode, CountsWholeFramesAtTheRoundedRate)
    {
        // Frames are cut to whole ones at the true rate and then split at the rounded one: 1 s at
        // 29.97 fps is 29 frames, counted 30 to the second. A frame missed by 1e-9 s still counts.
        // A rate of 0 falls back to minutes and seconds, while 0.2 rounds to no frames a second
        // and must still give a text.
        const std::tuple<double, double, const char*> cases[] = {
            { 1.0, 25.0, "00:00:01:00" },
            { 3661.5, 25.0, "01:01:01:12" },
            { 1.0, 30.0 / 1.001, "00:00:00:29" },
            { 1.0 / 24.0 - 1e-9, 24.0, "00:00:00:01" },
            { -2.0, 25.0, "00:00:00:00" },
            { 61.5, 0.0, "1:01.500" },
            { 1.0, 0.2, "00:00:00:00" },
        };
        for (const auto& [seconds, fps, expected] : cases)
            EXPECT_EQ (formatTimecode (seconds, fps), expected) << seconds << " s at " << fps;
    }
} // namespace
} // namespace zb
