/*
 * Checks the instrument processor as a host sees it: its identity, its output layouts, the path of
 * on-screen notes into the audio block, and the restoring of saved state. Notes played on the
 * keyboard state are collected with their times, merged into the MIDI buffer by the next
 * processBlock, and rendered by the loaded package.
 */
#include "slot/processor/InstrumentProcessor.h"
#include "slot/tests/support/SlotFixtures.h"

#include <gtest/gtest.h>

namespace
{
using slottest::TempFolders;
using slottest::zipOf;

TEST (InstrumentProcessor, declaresItsIdentityBusesAndParameters)
{
    TempFolders folders;
    zbhost::InstrumentProcessor p;
    EXPECT_EQ (p.getName(), "Zembroline Instrument");
    EXPECT_EQ (p.getTailLengthSeconds(), 2.0);
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_EQ (p.getBusCount (true), 0);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    ASSERT_EQ (p.getParameters().size(), 65);
    EXPECT_EQ (p.getBypassParameter(), p.getParameters()[64]);

    struct Case
    {
        juce::AudioChannelSet out;
        bool supported;
    };
    // There is no input bus, so only the output decides; mono is accepted even though the default
    // is stereo.
    const Case cases[] = { { juce::AudioChannelSet::stereo(), true }, { juce::AudioChannelSet::mono(), true }, { juce::AudioChannelSet::create5point1(), false } };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.supported) << c.out.getDescription();
    }
}

TEST (InstrumentProcessor, onScreenNotesReachTheEngineInTheNextBlockSpreadOverIt)
{
    TempFolders folders;
    zbhost::InstrumentProcessor p;
    p.prepareToPlay (48000, 256);
    ASSERT_EQ (p.getHost().loadPackageData (zipOf (rt::gateInstrument()), false), "");

    p.getKeyboardState().noteOn (1, 60, 0.8f);
    // The pause gives the two notes distinct times. At 48000 Hz a block of 256 samples lasts about
    // 5.3 ms, so a gap of 20 ms does not fit and has to be squeezed into the block.
    juce::Thread::sleep (20);
    p.getKeyboardState().noteOn (1, 64, 0.8f);

    juce::AudioBuffer<float> b (2, 256);
    juce::MidiBuffer m;
    p.processBlock (b, m);
    // The notes are added to the buffer the caller passed in, which lets the test read their
    // positions: the first at sample 0, the second past the middle.
    ASSERT_EQ (m.getNumEvents(), 2);
    EXPECT_EQ (m.getFirstEventTime(), 0);
    EXPECT_GT (m.getLastEventTime(), 128); // 20 ms apart: far apart in the block
    EXPECT_GT (b.getMagnitude (0, 0, 256), 0.0f);

    // Cleared so that leftovers are not counted; the second block must then stay empty, as each
    // note is handed over once.
    m.clear();
    p.processBlock (b, m);
    EXPECT_EQ (m.getNumEvents(), 0);
}

TEST (InstrumentProcessor, anEffectInTheSavedStateLeavesItSilent)
{
    TempFolders folders;
    juce::MemoryBlock state;
    {
        // An effect slot produces the state, so it is a valid state of the wrong kind and not
        // damaged data.
        slottest::SlotShell fx (false);
        ASSERT_EQ (fx.host.loadPackageData (zipOf (rt::effect()), false), "");
        fx.host.saveState (state);
    }
    zbhost::InstrumentProcessor p;
    p.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FALSE (p.getHost().hasPlugin());
    p.prepareToPlay (48000, 128);
    juce::AudioBuffer<float> b (2, 128);
    juce::MidiBuffer m;
    // A note is sent so that the silence cannot be explained by missing input. The new audio
    // buffer starts with undefined contents, so processBlock itself has to write the zeros.
    m.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    p.processBlock (b, m);
    EXPECT_EQ (b.getMagnitude (0, 0, 128), 0.0f);
}

} // namespace
