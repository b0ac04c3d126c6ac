/*
 * Checks the object that HostContext::toVar builds from what is known about the host, partly as
 * whole JSON text and partly by single properties. Each test starts from standalone, sets the
 * fields it needs and compares the outcome. The has... flags decide whether a value counts, so a
 * number set without its flag has no effect on the result.
 */
#include "audio/host/HostContext.h"

#include <gtest/gtest.h>

namespace zb
{
namespace
{
    juce::String text (const HostContext& context)
    {
        // JSON on one line keeps the properties in the order they were set, so the full-text tests
        // fix the order as well as the values.
        return juce::JSON::toString (context.toVar(), true);
    }

    // Sets the two names and leaves everything else at its default, which is what the first test
    // then spells out.
    HostContext standalone()
    {
        HostContext context;
        context.host = "Standalone";
        context.format = "Standalone";
        return context;
    }

    TEST (HostContextObject, NothingKnownGivesNullsAndDefaults)
    {
        // Unknown tempo, timecode, frame rate and loop appear as null instead of being left out,
        // while the position still has a text. The track gets a placeholder name with "known"
        // false.
        EXPECT_EQ (text (standalone()),
                   R"({"host": "Standalone", "format": "Standalone", "sampleRate": 48000.0, "channels": "Stereo", "tempo": null, )"
                   R"("sig": [4, 4], "playing": false, "hasPpq": false, "ppq": 0.0, "pos": "0:00.000", "timecode": null, )"
                   R"("seconds": 0.0, "fps": null, "loop": null, "track": {"name": "This track", "color": "#93d3fb", "known": false}, )"
                   R"("araSupported": false, "videoHost": false})");
    }

    TEST (HostContextObject, PlayingHostWithEverything)
    {
        auto context = standalone();
        context.host = "REAPER";
        context.format = "VST3";
        context.sampleRate = 44100.0;
        context.channels = 1;
        context.hasTempo = true;
        context.tempo = 96.5;
        context.signature = { 6, 8 };
        context.playing = true;
        context.hasPpq = true;
        context.ppq = 3.25;
        context.seconds = 2.5;
        context.fps = 25.0;
        context.looping = true;
        context.loopStart = 0.0;
        context.loopEnd = 6.0;
        context.trackName = "Drums";
        context.trackColour = "#ff8800";
        context.videoHost = true;

        // A 6/8 bar lasts 3 quarters, so 3.25 is a quarter note's fourth into bar 2, or "2.1.2",
        // and the loop end at 6.0 is "3.1.1". At 25 fps, 2.5 s is 62.5 frames, cut to 62, which is
        // 2 seconds and 12 frames.
        EXPECT_EQ (text (context),
                   R"({"host": "REAPER", "format": "VST3", "sampleRate": 44100.0, "channels": "Mono", "tempo": 96.5, )"
                   R"("sig": [6, 8], "playing": true, "hasPpq": true, "ppq": 3.25, "pos": "2.1.2", "timecode": "00:00:02:12", )"
                   R"("seconds": 2.5, "fps": 25.0, "loop": {"from": "1.1.1", "to": "3.1.1"}, )"
                   R"("track": {"name": "Drums", "color": "#ff8800", "known": true}, "araSupported": false, "videoHost": true})");
    }

    TEST (HostContextObject, PositionFallsBackToTimecodeThenMinutes)
    {
        auto context = standalone();
        // The same context gains one better source at a time: seconds alone, then a frame rate,
        // then a musical position. Each one takes over from the last, although the earlier values
        // are still set.
        context.seconds = 61.5;
        EXPECT_EQ (context.toVar()["pos"].toString(), "1:01.500");
        context.fps = 25.0;
        EXPECT_EQ (context.toVar()["pos"].toString(), "00:01:01:12");
        context.hasPpq = true;
        context.ppq = 4.0;
        EXPECT_EQ (context.toVar()["pos"].toString(), "2.1.1");
    }

    TEST (HostContextObject, LoopNeedsLoopingPpqAndARange)
    {
        struct Case
        {
            bool looping, hasPpq;
            double from, to;
            bool shown;
        };
        // The first row meets all the conditions. The others break one each: an empty range, a
        // reversed range, looping off, and no musical position.
        const Case cases[] = {
            { true, true, 4.0, 8.0, true },
            { true, true, 4.0, 4.0, false },
            { true, true, 8.0, 4.0, false },
            { false, true, 4.0, 8.0, false },
            { true, false, 4.0, 8.0, false },
        };
        for (const auto& c : cases)
        {
            // A fresh context per row, so that no flag carries over from the row before.
            auto context = standalone();
            context.looping = c.looping;
            context.hasPpq = c.hasPpq;
            context.loopStart = c.from;
            context.loopEnd = c.to;
            EXPECT_EQ (context.toVar()["loop"].isObject(), c.shown) << c.looping << c.hasPpq << c.from << c.to;
        }
    }

    TEST (HostContextObject, UsesTheBarStartAndCountForThePosition)
    {
        auto context = standalone();
        context.hasPpq = true;
        context.ppq = 10.0;
        context.hasLastBarStart = true;
        context.lastBarStart = 8.0;
        context.hasBarCount = true;
        context.barCount = 6;
        // The bar began at 8.0, so 10.0 is two quarters in, on beat 3. The count is of bars
        // already passed, so 6 means bar 7. Worked out from 10.0 alone the bar would have been 3.
        EXPECT_EQ (context.toVar()["pos"].toString(), "7.3.1");
    }
} // namespace
} // namespace zb
