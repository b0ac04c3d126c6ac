#include "slot/processor/FxProcessor.h"

#include "slot/editor/HostEditor.h"
#include "slot/host/SlotParameter.h"

namespace zbhost
{
FxProcessor::FxProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , host (*this, false)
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

FxProcessor::~FxProcessor() = default;

const juce::String FxProcessor::getName() const
{
    return "Zembroline FX";
}

void FxProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    host.prepare (sampleRate, maximumExpectedSamplesPerBlock);
}

void FxProcessor::releaseResources() {}

void FxProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    if (getTotalNumInputChannels() == 1 && buffer.getNumChannels() > 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());

    // An empty slot is a wire: nothing may touch the signal before a package is there.
    if (! host.packageLoaded())
        return;

    // The DAW sends no MIDI to an effect that refuses it; whatever a wrapper passes anyway
    // stays out of the engine.
    midi.clear();
    host.process (buffer, midi, getPlayHead());
}

double FxProcessor::getTailLengthSeconds() const
{
    return 4.0;
}

bool FxProcessor::acceptsMidi() const
{
    return false;
}

bool FxProcessor::producesMidi() const
{
    return false;
}

bool FxProcessor::supportsMPE() const
{
    return false;
}

bool FxProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorParameter* FxProcessor::getBypassParameter() const
{
    return host.bypassParameter();
}

juce::AudioProcessorEditor* FxProcessor::createEditor()
{
    return new HostEditor (*this, host, nullptr);
}

bool FxProcessor::hasEditor() const
{
    return true;
}

int FxProcessor::getNumPrograms()
{
    return 1;
}

int FxProcessor::getCurrentProgram()
{
    return 0;
}

void FxProcessor::setCurrentProgram (int) {}

const juce::String FxProcessor::getProgramName (int)
{
    return {};
}

void FxProcessor::changeProgramName (int, const juce::String&) {}

void FxProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    host.saveState (destination);
}

void FxProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    host.restoreState (data, sizeInBytes);
}

void FxProcessor::updateTrackProperties (const TrackProperties& properties)
{
    host.updateTrackProperties (properties);
}

bool FxProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    const auto monoOrStereo = [] (const juce::AudioChannelSet& set)
    { return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo(); };
    return monoOrStereo (in) && monoOrStereo (out) && out.size() >= in.size();
}

} // namespace zbhost
