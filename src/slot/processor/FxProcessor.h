#pragma once

#include "slot/processor/SlotProcessor.h"

namespace zbhost
{
/** The processor of "Zembroline FX": an empty slot on a DAW audio or bus track that runs
    whatever effect package its host loads. Until the first package loads it is a wire: the
    input passes untouched, whatever bypass, automation or auditions say. Stereo (or mono) in
    and out, no MIDI. */
class FxProcessor : public SlotProcessor
{
public:
    FxProcessor();
    ~FxProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FxProcessor)
};

} // namespace zbhost
