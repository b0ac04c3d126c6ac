#pragma once

#include "slot/host/Host.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zbhost
{
/** What the two slot processors share: the host, the 64 slot parameters and "bypass", the
    saved state, the one program, the track facts and the window. The instrument and the
    effect add their buses, names, tails, MIDI and block processing. */
class SlotProcessor : public juce::AudioProcessor
{
public:
    ~SlotProcessor() override;

    void releaseResources() override;
    bool producesMidi() const override;
    bool supportsMPE() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    void updateTrackProperties (const TrackProperties& properties) override;

    Host& getHost() noexcept { return host; }

protected:
    SlotProcessor (const BusesProperties& buses, bool instrument);

    Host host;

    JUCE_DECLARE_NON_COPYABLE (SlotProcessor)
};

} // namespace zbhost
