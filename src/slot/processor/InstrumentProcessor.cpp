#include "slot/processor/InstrumentProcessor.h"

#include "slot/editor/HostEditor.h"
#include "slot/host/SlotParameter.h"

namespace zbhost
{
InstrumentProcessor::InstrumentProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , host (*this, true)
{
    for (int slot = 1; slot <= Host::numSlots; ++slot)
    {
        auto* parameter = new SlotParameter (host, slot);
        addParameter (parameter);
        host.setSlotParameter (slot, parameter);
    }
    auto* bypass = new juce::AudioParameterBool (juce::ParameterID ("bypass", 1), "Bypass", false);
    addParameter (bypass);
    host.setBypassParameter (bypass);
}

InstrumentProcessor::~InstrumentProcessor() = default;

const juce::String InstrumentProcessor::getName() const
{
    return "Zembroline Instrument";
}

void InstrumentProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    host.prepare (sampleRate, maximumExpectedSamplesPerBlock);
    keyboardState.reset();
    keyboardNotes.clear();
}

void InstrumentProcessor::releaseResources() {}

void InstrumentProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    keyboardNotes.mergeInto (midi, buffer.getNumSamples());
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

bool InstrumentProcessor::producesMidi() const
{
    return false;
}

bool InstrumentProcessor::supportsMPE() const
{
    return false;
}

bool InstrumentProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorParameter* InstrumentProcessor::getBypassParameter() const
{
    return host.bypassParameter();
}

juce::AudioProcessorEditor* InstrumentProcessor::createEditor()
{
    return new HostEditor (*this, host, &keyboardState);
}

bool InstrumentProcessor::hasEditor() const
{
    return true;
}

int InstrumentProcessor::getNumPrograms()
{
    return 1;
}

int InstrumentProcessor::getCurrentProgram()
{
    return 0;
}

void InstrumentProcessor::setCurrentProgram (int) {}

const juce::String InstrumentProcessor::getProgramName (int)
{
    return {};
}

void InstrumentProcessor::changeProgramName (int, const juce::String&) {}

void InstrumentProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    host.saveState (destination);
}

void InstrumentProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    host.restoreState (data, sizeInBytes);
}

void InstrumentProcessor::updateTrackProperties (const TrackProperties& properties)
{
    host.updateTrackProperties (properties);
}

bool InstrumentProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono();
}

} // namespace zbhost
