#pragma once

#include "slot/host/Host.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zbhost
{
/** The processor of "Zembroline FX": an empty slot on a DAW audio or bus track that runs
    whatever effect package its host loads. Until the first package loads it is a wire: the
    input passes untouched, whatever bypass, automation or auditions say. Stereo (or mono) in
    and out, no MIDI, the 64 slot parameters and "bypass". */
class FxProcessor : public juce::AudioProcessor
{
public:
    FxProcessor();
    ~FxProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool supportsMPE() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    void updateTrackProperties (const TrackProperties& properties) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    Host& getHost() noexcept { return host; }

private:
    Host host;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FxProcessor)
};

} // namespace zbhost
