/*
 * Checks how HostSnapshot::update turns a play head's answers into plain fields, with
 * ScriptedPlayHead supplying the answers. A snapshot is meant to be updated repeatedly, so most of
 * the tests call update a second time and look at what stays and what is cleared. The has... flags
 * follow the latest answer, while the number beside a flag may be left from an earlier one.
 */
#include "audio/host/HostSnapshot.h"
#include "audio/tests/support/ScriptedPlayHead.h"

#include <gtest/gtest.h>

namespace zb
{
namespace
{
    using testing::ScriptedPlayHead;

    TEST (HostSnapshot, CopiesEveryFactThePlayHeadGives)
    {
        ScriptedPlayHead head;
        head.bpm = 133.0;
        head.signature = juce::AudioPlayHead::TimeSignature { 7, 8 };
        head.ppq = 12.5;
        head.lastBarStart = 10.5;
        head.barCount = 3;
        head.seconds = 5.25;
        head.looping = true;
        head.loop = juce::AudioPlayHead::LoopPoints { 8.0, 16.0 };
        head.frameRate = juce::AudioPlayHead::FrameRate().withBaseRate (30).withPullDown();

        HostSnapshot snapshot;
        snapshot.update (&head, 48000.0);

        EXPECT_TRUE (snapshot.playing);
        EXPECT_TRUE (snapshot.hasTempo);
        EXPECT_EQ (snapshot.tempo, 133.0);
        EXPECT_EQ (snapshot.numerator, 7);
        EXPECT_EQ (snapshot.denominator, 8);
        EXPECT_TRUE (snapshot.hasPpq);
        EXPECT_EQ (snapshot.ppq, 12.5);
        EXPECT_TRUE (snapshot.hasLastBarStart);
        EXPECT_EQ (snapshot.lastBarStart, 10.5);
        EXPECT_TRUE (snapshot.hasBarCount);
        EXPECT_EQ (snapshot.barCount, 3);
        EXPECT_EQ (snapshot.seconds, 5.25);
        EXPECT_TRUE (snapshot.looping);
        EXPECT_EQ (snapshot.loopStart, 8.0);
        EXPECT_EQ (snapshot.loopEnd, 16.0);
        // A base rate of 30 with pull-down is 30 / 1.001, about 29.97 frames a second, so the
        // snapshot holds the true rate and not the nominal 30.
        EXPECT_DOUBLE_EQ (snapshot.fps, 30.0 / 1.001);
    }

    TEST (HostSnapshot, WithoutAPositionOnlyTransportFlagsFall)
    {
        ScriptedPlayHead head;
        head.signature = juce::AudioPlayHead::TimeSignature { 3, 4 };
        head.seconds = 9.0;
        head.frameRate = juce::AudioPlayHead::FrameRate().withBaseRate (25);
        head.looping = true;
        head.loop = juce::AudioPlayHead::LoopPoints { 1.0, 2.0 };
        HostSnapshot snapshot;
        // Fills the snapshot first, so that the values still found after the failed updates can
        // only have come from here.
        snapshot.update (&head, 48000.0);

        // Having no play head at all and having one without a position must look the same. In both
        // cases playing, hasPpq and hasTempo fall, while signature, seconds, frame rate and loop
        // stay as they were.
        for (const bool noPlayHead : { true, false })
        {
            head.hasPosition = false;
            snapshot.update (noPlayHead ? nullptr : &head, 48000.0);
            EXPECT_FALSE (snapshot.playing);
            EXPECT_FALSE (snapshot.hasPpq);
            EXPECT_FALSE (snapshot.hasTempo);
            EXPECT_EQ (snapshot.numerator, 3);
            EXPECT_EQ (snapshot.seconds, 9.0);
            EXPECT_EQ (snapshot.fps, 25.0);
            EXPECT_TRUE (snapshot.looping);
            EXPECT_EQ (snapshot.loopEnd, 2.0);
        }
    }

    TEST (HostSnapshot, AbsentFactsKeepOrClearAsTheHostSays)
    {
        ScriptedPlayHead head;
        head.bpm = 100.0;
        head.ppq = 4.0;
        head.lastBarStart = 4.0;
        head.barCount = 1;
        head.frameRate = juce::AudioPlayHead::FrameRate().withBaseRate (24);
        HostSnapshot snapshot;
        snapshot.update (&head, 48000.0);

        // The first update above gave real values for these facts, so this one shows what happens
        // when a host stops giving them.
        head.bpm = 0.0; // a tempo of 0 is no tempo
        head.signature.reset();
        head.ppq.reset();
        head.lastBarStart.reset();
        head.barCount.reset();
        head.frameRate.reset();
        head.seconds.reset();
        head.samples = 96000;
        snapshot.update (&head, 48000.0);

        EXPECT_FALSE (snapshot.hasTempo);
        // The flag falls but the number stays, as it does for ppq below. Code that reads tempo or
        // ppq must look at the flag first, or it will use a stale value.
        EXPECT_EQ (snapshot.tempo, 100.0);
        EXPECT_EQ (snapshot.numerator, 4);
        EXPECT_FALSE (snapshot.hasPpq);
        EXPECT_EQ (snapshot.ppq, 4.0);
        EXPECT_FALSE (snapshot.hasLastBarStart);
        EXPECT_FALSE (snapshot.hasBarCount);
        // Unlike tempo, the frame rate has no flag of its own in these tests. It goes back to 0
        // when a position arrives without one, yet it is kept when there is no position at all.
        EXPECT_EQ (snapshot.fps, 0.0);
        // 96000 samples at 48000 Hz make 2.0 s, used because the host gave no time in seconds.
        EXPECT_EQ (snapshot.seconds, 2.0); // from the samples at the rate

        head.seconds.reset();
        // A different sample count makes the result telling: at the earlier rate it would be 1.0
        // s, so 2.0 shows that the old value was kept and nothing was divided by the zero rate.
        head.samples = 48000;
        snapshot.update (&head, 0.0); // no rate: seconds stay
        EXPECT_EQ (snapshot.seconds, 2.0);
    }
} // namespace
} // namespace zb
