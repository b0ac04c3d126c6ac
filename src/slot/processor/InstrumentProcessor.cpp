/*
 * Plays the hosted instrument block by block, with on-screen keyboard notes added to the DAW's
 * MIDI. Editor keys go through keyboardState into keyboardNotes, which processBlock drains before
 * the host renders. The base class supplies parameters and saved state.
 */
#include "slot/processor/InstrumentProcessor.h"

#include "slot/editor/HostEditor.h"

namespace zbhost
{
InstrumentProcessor::InstrumentProcessor()
    : SlotProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true), true)
{
}

InstrumentProcessor::~InstrumentProcessor() = default;

const juce::String InstrumentProcessor::getName() const
{
    return "Zembroline Instrument";
}

void InstrumentProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    host.prepare (sampleRate, maximumExpectedSamplesPerBlock);
    // Notes queued before playback would otherwise sound in the first block; clearing the queue is
    // allowed here because no block is being processed yet.
    keyboardState.reset();
    keyboardNotes.clear();
}

void InstrumentProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    keyboardNotes.mergeInto (midi, buffer.getNumSamples());
    // An instrument has no input, and the buffer may arrive holding old samples, so it is silenced
    // before the host renders.
    buffer.clear();
    host.process (buffer, midi, getPlayHead());
}

double InstrumentProcessor::getTailLengthSeconds() const
{
    return 2.0;
}

bool InstrumentProcessor::acceptsMidi() const
{
    return true;
}

juce::AudioProcessorEditor* InstrumentProcessor::createEditor()
{
    return new HostEditor (*this, host, &keyboardState);
}

bool InstrumentProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono();
}

} // namespace zbhost
