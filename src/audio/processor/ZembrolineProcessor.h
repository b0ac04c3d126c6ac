#pragma once

#include "audio/clap/ClapProperties.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

namespace zb
{
class Bridge;

/** The main product's audio processor: passes the host's audio through (a mono input reaches
    both outputs), declares the buses and the "bypass" parameter, keeps the page's session in
    the host's project, and owns the per-instance engine objects and the native bridge.
    Nothing on its audio path blocks or allocates. */
class ZembrolineProcessor : public juce::AudioProcessor,
                            public clap_juce_extensions::clap_properties,
                            private juce::Timer
{
public:
    using AliveFlag = std::shared_ptr<std::atomic<bool>>;

    /** Message thread. */
    ZembrolineProcessor();
    ~ZembrolineProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "Zembroline"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypass; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    /** Replaces the page's saved session (native state_save). */
    void setSessionState (const juce::var& state);
    /** A copy of the page's saved session (native state_load). */
    juce::var getSessionState() const;
    /** The page's "localSessionId", or this instance's id when the page has none. */
    juce::String getLocalSessionId() const;

    /** Called on the message thread after a host restored a state object; set it on the message
        thread. */
    std::function<void()> onStateRestored;

    /** Largest absolute input sample since a reader last exchanged it for 0. */
    std::atomic<float> inputPeak { 0.0f };
    /** Millisecond counter at the start of the last audio block. */
    std::atomic<juce::int64> lastBlockTime { 0 };
    /** The host's rate from prepareToPlay. */
    std::atomic<double> currentSampleRate { 48000.0 };
    /** 32 lowercase hex digits; the session id when the page sets none. */
    const juce::String instanceId;

    Bridge& getBridge() { return *bridge; }

private:
    void timerCallback() override;
    void passThrough (juce::AudioBuffer<float>& buffer, bool clearExtraOutputs) const;
    void raiseInputPeak (const juce::AudioBuffer<float>& buffer);

    juce::AudioParameterBool* bypass = nullptr;

    juce::CriticalSection uiStateLock;
    juce::var uiState;

    std::unique_ptr<Bridge> bridge;
    AliveFlag alive;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZembrolineProcessor)
};
} // namespace zb
