#pragma once

#include "audio/capture/CaptureWriter.h"
#include "audio/clap/ClapProperties.h"
#include "audio/clock/CaptureClock.h"
#include "audio/clock/CaptureRecords.h"
#include "audio/host/HostContext.h"
#include "audio/host/HostSnapshot.h"
#include "audio/preview/PreviewEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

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
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void updateTrackProperties (const TrackProperties& properties) override;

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

    //==============================================================================
    // Host facts.

    /** The host, the wrapper and the transport as the last audio block saw them. Message thread. */
    HostContext getHostContext() const;
    /** True while the host called the audio callback within the last 200 ms. Any thread. */
    bool isHostProcessing() const;

    //==============================================================================
    // Captures. Message thread only.

    /** Arms a capture of bars (above 0) or else seconds (10 when not above 0) into a new file
        in the session's "captures" folder. "" on success, else the sentence for the page. */
    juce::String startCapture (int bars, double seconds, const juce::String& name);
    /** Ends a recording capture at the next block; a pending or armed one is discarded. */
    void stopCapture();
    /** Discards the capture at the next block, or at once while its arm command waits. */
    void cancelCapture();
    /** Takes back an arm command the audio thread has not taken yet, deleting its file and
        queueing a discarded result. False when there was none. */
    bool withdrawPendingCapture();
    CaptureStatus getCaptureStatus() const;
    /** The oldest finished or discarded capture not yet taken. */
    std::optional<CaptureResult> popCaptureResult();
    /** Finishes the file of a capture the audio thread ended and queues its result. */
    void collectFinishedCapture();

    /** At most this many results wait; a new one pushes out the oldest. */
    static constexpr size_t maxCaptureResults = 64;
    /** A recording (or stopping) capture whose host has not called the audio callback for this
        long is ended from the message thread. */
    static constexpr juce::int64 captureStallTimeoutMs = 2000;

    /** Largest absolute input sample since a reader last exchanged it for 0. */
    std::atomic<float> inputPeak { 0.0f };
    /** Millisecond counter at the start of the last audio block. */
    std::atomic<juce::int64> lastBlockTime { 0 };
    /** The host's rate from prepareToPlay. */
    std::atomic<double> currentSampleRate { 48000.0 };
    /** What the page shows as recording: the published capture state is 2. */
    bool isCaptureRecording() const { return publishedRecording.load(); }
    /** 32 lowercase hex digits; the session id when the page sets none. */
    const juce::String instanceId;

    Bridge& getBridge() { return *bridge; }
    /** Plays previews into the output; the preview natives drive it on the message thread. */
    PreviewEngine& getPreviewEngine() { return previewEngine; }

private:
    void timerCallback() override;
    void passThrough (juce::AudioBuffer<float>& buffer, bool clearExtraOutputs) const;
    void raiseInputPeak (const juce::AudioBuffer<float>& buffer);
    void updateHostSnapshot();
    /** The snapshot's transport: what the capture clock and the previews follow. */
    PreviewTransport hostTransport() const;

    /** Audio thread: takes a command, feeds the clock and the writer, publishes the status. */
    void processCapture (const juce::AudioBuffer<float>& buffer, int numSamples);
    /** Whoever holds the capture gate: hands a finished capture to the message thread. */
    void publishCaptureEnd (const CaptureStep& step);
    void publishCaptureStatus();
    /** Message thread: ends a capture whose host stopped calling the audio callback. */
    void endStalledCapture();
    void pushCaptureResult (CaptureResult result);

    juce::AudioParameterBool* bypass = nullptr;

    HostSnapshot snapshot;
    juce::CriticalSection trackLock;
    juce::String trackName, trackColour;

    // Capture hand-over. Commands: 0 none, 1 arm bars, 2 arm seconds, 3 stop, 4 cancel; the
    // message thread writes the arm parameters first, the audio thread takes the command with
    // one exchange per block. The ended flag is written last and taken first.
    enum CaptureCommand : int
    {
        noCommand = 0,
        armBarsCommand = 1,
        armSecondsCommand = 2,
        stopCommand = 3,
        cancelCommand = 4
    };
    CaptureClock captureClock;
    std::atomic<int> captureCommand { noCommand };
    std::atomic<int> armBars { 4 };
    std::atomic<double> armSeconds { 0.0 };
    std::atomic<int> publishedState { CaptureClock::idle };
    std::atomic<bool> publishedRecording { false };
    std::atomic<bool> publishedBarsMode { true };
    std::atomic<int> publishedBars { 4 };
    std::atomic<double> publishedProgress { 0.0 };
    std::atomic<juce::int64> endLength { 0 };
    std::atomic<bool> endDiscard { false };
    std::atomic<double> endStartTempo { 0.0 };
    std::atomic<bool> captureEnded { false };

    // Who may touch the clock: 0 nobody, 1 the audio thread inside processCapture, 2 the message
    // thread ending a stalled capture. Each side enters with one compare-and-swap from 0.
    enum CaptureGate : int
    {
        gateFree = 0,
        gateAudio = 1,
        gateMessage = 2
    };
    std::atomic<int> captureGate { gateFree };

    CaptureWriter captureWriter;
    juce::String captureName;
    std::deque<CaptureResult> captureResults;
    /** From a successful start until its result is queued: a start in the window before the
        audio thread publishes "armed" must not replace the writer it writes into. */
    bool captureBusy = false;
    std::atomic<double> captureSampleRate { 0.0 };

    PreviewEngine previewEngine;
    /** True while the fallback system output renders the previews instead of the host. */
    std::atomic<bool> fallbackActive { false };

    juce::CriticalSection uiStateLock;
    juce::var uiState;

    std::unique_ptr<Bridge> bridge;
    AliveFlag alive;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZembrolineProcessor)
};
} // namespace zb
