/*
 * Handles the host's calls for one plugin instance. Each audio block is passed through, then
 * offered to the capture, and only afterwards may previews be rendered into the same buffer, so
 * the order of calls in processBlock decides what a recording contains. Peak, block time and
 * sample rate are shared between threads through atomics, while the saved session sits behind
 * uiStateLock. A 33 ms timer on the message thread ends stalled captures and collects finished
 * ones, and a shared alive flag keeps queued callbacks from using a destroyed instance.
 */
#include "audio/processor/ZembrolineProcessor.h"

#include "bridge/editor/ZembrolineEditor.h"

#include "audio/processor/PluginState.h"
#include "bridge/core/Bridge.h"

namespace zb
{
namespace
{
    juce::String newInstanceId()
    {
        return juce::Uuid().toString(); // 32 lowercase hex digits, no dashes
    }
} // namespace

ZembrolineProcessor::ZembrolineProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , instanceId (newInstanceId())
    , alive (std::make_shared<std::atomic<bool>> (true))
{
    // addParameter takes ownership, so the raw pointer kept for getBypassParameter is read before
    // release and must not be deleted here.
    auto parameter = std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", false);
    bypass = parameter.get();
    addParameter (parameter.release());

    bridge = std::make_unique<Bridge> (this);
    startTimer (33);
}

ZembrolineProcessor::~ZembrolineProcessor()
{
    // Clearing the flag first turns callbacks still queued by setStateInformation into no-ops. The
    // bridge holds a pointer to this object, so it goes while the other members still exist.
    alive->store (false);
    stopTimer();
    bridge.reset();

    // The host no longer calls the audio callback. A capture that already ended keeps its file;
    // one still armed or recording is closed and deleted. Finishing a writer that is already
    // closed would delete the last finished capture's file, so only a running one is finished.
    collectFinishedCapture();
    if (captureBusy)
        captureWriter.finish (0, true);
}

void ZembrolineProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    currentSampleRate.store (sampleRate);
    // The preview engine gets room for at least 4096 samples: a host announcing 512 yields 4096,
    // one announcing 8192 yields 8192.
    previewEngine.prepare (sampleRate, juce::jmax (maximumExpectedSamplesPerBlock, 4096), getTotalNumOutputChannels());
    if (getLatencySamples() != 0)
        setLatencySamples (0);
}

void ZembrolineProcessor::passThrough (juce::AudioBuffer<float>& buffer, bool clearExtraOutputs) const
{
    const int ins = getTotalNumInputChannels();
    const int outs = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());
    const int n = buffer.getNumSamples();

    if (ins == 1 && outs >= 2)
        buffer.copyFrom (1, 0, buffer, 0, 0, n);
    else if (clearExtraOutputs)
        for (int channel = ins; channel < outs; ++channel)
            buffer.clear (channel, 0, n);
}

void ZembrolineProcessor::raiseInputPeak (const juce::AudioBuffer<float>& buffer)
{
    const int ins = juce::jmin (getTotalNumInputChannels(), buffer.getNumChannels());
    float peak = 0.0f;
    for (int channel = 0; channel < ins; ++channel)
        peak = juce::jmax (peak, buffer.getMagnitude (channel, 0, buffer.getNumSamples()));

    // A failed exchange reloads stored, so the loop ends once a larger peak is present. If a
    // reader resets the value to 0 in between, the retry still records this block's peak.
    float stored = inputPeak.load();
    while (stored < peak && ! inputPeak.compare_exchange_weak (stored, peak))
    {
    }
}

void ZembrolineProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    midi.clear();
    lastBlockTime.store ((juce::int64) juce::Time::getMillisecondCounter());
    passThrough (buffer, true);
    updateHostSnapshot();
    raiseInputPeak (buffer);
    // The capture takes the host's audio as passed through, never the previews.
    processCapture (buffer, buffer.getNumSamples());

    // Previews stay out of offline renders, and out of this buffer while the fallback output plays
    // them, which would otherwise sound them twice.
    if (! isNonRealtime() && ! fallbackActive.load() && previewEngine.active.load())
        previewEngine.render (buffer, buffer.getNumSamples(), hostTransport());
}

void ZembrolineProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    midi.clear();
    lastBlockTime.store ((juce::int64) juce::Time::getMillisecondCounter());
    passThrough (buffer, false);
    updateHostSnapshot();
    processCapture (buffer, buffer.getNumSamples());
}

bool ZembrolineProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    // Both main buses must be enabled; of the mono and stereo pairs only stereo in with mono out
    // is refused.
    if (in.isDisabled() || out.isDisabled())
        return false;

    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    return (in == mono && out == mono) || (in == mono && out == stereo) || (in == stereo && out == stereo);
}

void ZembrolineProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    juce::var ui;
    {
        const juce::ScopedLock lock (uiStateLock);
        ui = uiState;
    }
    const auto text = PluginState::encode (ui);
    // The byte count excludes the terminating zero, so the stored data is bare UTF-8 and its
    // length has to travel with it.
    destination.replaceAll (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void ZembrolineProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Decoding happens before the lock is taken. Data that cannot be decoded leaves the current
    // session in place and triggers no callback.
    auto ui = PluginState::decode (data, sizeInBytes);
    if (! ui.has_value())
        return;

    {
        const juce::ScopedLock lock (uiStateLock);
        uiState = std::move (*ui);
    }

    // The lambda holds its own share of the flag, which therefore outlives the processor. It must
    // be tested before onStateRestored, a member of the object that may be gone.
    juce::MessageManager::callAsync ([this, flag = alive]
                                     {
                                         if (flag->load() && onStateRestored)
                                             onStateRestored(); });
}

void ZembrolineProcessor::setSessionState (const juce::var& state)
{
    const juce::ScopedLock lock (uiStateLock);
    uiState = state;
}

juce::AudioProcessorEditor* ZembrolineProcessor::createEditor()
{
    return new ZembrolineEditor (*this);
}

juce::var ZembrolineProcessor::getSessionState() const
{
    const juce::ScopedLock lock (uiStateLock);
    return uiState;
}

juce::String ZembrolineProcessor::getLocalSessionId() const
{
    juce::String id;
    {
        const juce::ScopedLock lock (uiStateLock);
        if (auto* object = uiState.getDynamicObject())
            id = object->getProperty ("localSessionId").toString();
    }
    return id.isEmpty() ? instanceId : id;
}

void ZembrolineProcessor::timerCallback()
{
    // Stalled captures are ended first so that the same tick can collect them.
    endStalledCapture();
    collectFinishedCapture();
}
} // namespace zb
