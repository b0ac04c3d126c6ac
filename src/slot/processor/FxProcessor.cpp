#include "slot/processor/FxProcessor.h"

#include "slot/editor/HostEditor.h"

namespace zbhost
{
FxProcessor::FxProcessor()
    : SlotProcessor (BusesProperties()
                         .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput ("Output", juce::AudioChannelSet::stereo(), true),
                     false)
{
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

juce::AudioProcessorEditor* FxProcessor::createEditor()
{
    return new HostEditor (*this, host, nullptr);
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
