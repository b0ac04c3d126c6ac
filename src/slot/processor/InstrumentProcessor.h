#pragma once

#include "slot/processor/KeyboardQueue.h"
#include "slot/processor/SlotProcessor.h"

namespace zbhost
{
/** The processor of "Zembroline Instrument": an empty slot on a DAW instrument track that plays
    whatever instrument package its host loads. MIDI in, stereo (or mono) out, the 64 slot
    parameters and "bypass" of every slot. */
class InstrumentProcessor : public SlotProcessor
{
public:
    InstrumentProcessor();
    ~InstrumentProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Notes played on the on-screen keyboard; merged into the next block. */
    juce::MidiKeyboardState& getKeyboardState() noexcept { return keyboardState; }

private:
    juce::MidiKeyboardState keyboardState;
    KeyboardQueue keyboardNotes { keyboardState };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentProcessor)
};

} // namespace zbhost
