#pragma once

#include "slot/host/Host.h"
#include "slot/processor/KeyboardQueue.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zbhost
{
/** The processor of "Zembroline Instrument": an empty slot on a DAW instrument track that plays
    whatever instrument package its host loads. MIDI in, stereo (or mono) out, the 64 slot
    parameters and "bypass"; everything else is forwarded to the host. */
class InstrumentProcessor : public juce::AudioProcessor
{
public:
    InstrumentProcessor();
    ~InstrumentProcessor() override;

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
    /** Notes played on the on-screen keyboard; merged into the next block. */
    juce::MidiKeyboardState& getKeyboardState() noexcept { return keyboardState; }

private:
    Host host;
    juce::MidiKeyboardState keyboardState;
    KeyboardQueue keyboardNotes { keyboardState };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentProcessor)
};

} // namespace zbhost
