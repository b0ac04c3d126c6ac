#pragma once

#include "audio/processor/ZembrolineProcessor.h"
#include "audio/tests/support/ScriptedPlayHead.h"
#include "bridge/tests/support/MessagePump.h"
#include "bridge/tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace zb::test
{
/** A processor prepared at 48 kHz with a scripted, playing play head at 120 BPM in 4/4. */
class ProcessorTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    /** Sets the main-bus layout, then prepares again. */
    void useLayout (int inputs, int outputs);

    /** Processes count blocks of n samples: every input channel carries a ramp that goes on
        from block to block (sample k of the run is k / 1e6 on channel 0, its negative on 1),
        and the play head moves on after each block. */
    void run (int count, int n = 512, bool bypassed = false);

    /** As run, at no more than about twenty times real time, so the capture writer's 4-second
        buffer never fills. */
    void runPaced (int count, int n = 512);

    /** Samples of input fed so far. */
    juce::int64 fed = 0;

    testing::ScriptedPlayHead head;
    std::unique_ptr<ZembrolineProcessor> processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

/** The input ramp's sample k on a channel. */
float rampSample (int channel, juce::int64 k);
} // namespace zb::test
