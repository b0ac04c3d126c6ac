/*
 * Adapts one JUCE processor to one CLAP plug-in instance. The host calls C functions that find the
 * instance and forward to its methods: init builds the processor and its helpers, activate
 * prepares buffers and channel maps, process runs blocks with them, and destroy takes it all down.
 * Parameter changes made by the processor reach the host through sendToHost, either straight into
 * the running block or through a queue that process and flushParameters drain. Other changes are
 * noted in atomic flags from whatever thread they occur on and handled by onMainThread.
 */
#include "clap/ClapInstance.h"

#include "clap/ClapExtensions.h"
#include "clap/ClapProperties.h"
#include "clap/ClapState.h"
#include "clap/HostEventLoop.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace zb::clap
{
namespace
{
    // The C callbacks carry just the plug-in pointer, so each one goes through this to reach its
    // object.
    ClapInstance& self (const clap_plugin_t* p) { return ClapInstance::of (p); }

    bool pluginInit (const clap_plugin_t* p) { return self (p).init(); }
    void pluginDestroy (const clap_plugin_t* p) { self (p).destroy(); }
    bool pluginActivate (const clap_plugin_t* p, double rate, uint32_t minFrames, uint32_t maxFrames)
    {
        return self (p).activate (rate, minFrames, maxFrames);
    }
    void pluginDeactivate (const clap_plugin_t* p) { self (p).deactivate(); }
    bool pluginStartProcessing (const clap_plugin_t* p) { return self (p).startProcessing(); }
    void pluginStopProcessing (const clap_plugin_t* p) { self (p).stopProcessing(); }
    void pluginReset (const clap_plugin_t* p) { self (p).reset(); }
    clap_process_status pluginProcess (const clap_plugin_t* p, const clap_process_t* process) { return self (p).process (process); }
    const void* pluginExtension (const clap_plugin_t* p, const char* id) { return self (p).extension (id); }
    void pluginOnMainThread (const clap_plugin_t* p) { self (p).onMainThread(); }

    const char* portType (uint32_t channels)
    {
        return channels == 1 ? CLAP_PORT_MONO : channels == 2 ? CLAP_PORT_STEREO
                                                              : nullptr;
    }
} // namespace

// The caller gets a pointer to a member of the new object, valid until destroy deletes the
// instance. Nothing else owns it.
const clap_plugin_t* ClapInstance::create (const clap_host_t* host, const PluginInfo& info, const clap_plugin_descriptor_t& descriptor)
{
    auto* instance = new ClapInstance (host, info, descriptor);
    return &instance->plugin;
}

ClapInstance::ClapInstance (const clap_host_t* host, const PluginInfo& infoIn, const clap_plugin_descriptor_t& descriptor)
    : info (infoIn), hostExtensions (HostExtensions { host }), rules (hostExtensions)
{
    // The table holds the descriptor's address and this object's own, so the descriptor must
    // outlive the instance and the instance must not be moved or copied.
    plugin = { &descriptor, this, pluginInit, pluginDestroy, pluginActivate, pluginDeactivate, pluginStartProcessing, pluginStopProcessing, pluginReset, pluginProcess, pluginExtension, pluginOnMainThread };
}

ClapInstance::~ClapInstance() = default;

bool ClapInstance::init()
{
    // Host extensions may be asked for from init on, not before.
    hostExtensions = HostExtensions::query (hostExtensions.host);
    rules.mainThread ("init");

    // JUCE has to be running before a processor is constructed, since the constructor may already
    // use timers, messages or parameters that rely on it.
    juceLifetime = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    // JUCE's message thread is the host's main thread; the host drives its loop.
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
    // The processor's base constructor reads this type, so it must be set before createProcessor.
    // JUCE has no wrapper type for CLAP, hence the undefined one.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    processor.reset (info.createProcessor());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    if (processor == nullptr)
    {
        hostExtensions.log (CLAP_LOG_ERROR, "The plug-in's processor could not be created.");
        // The object itself stays alive after a failed init: the host still calls destroy, which
        // skips the processor's teardown when there is none.
        juceLifetime.reset();
        return false;
    }
    // A processor that derives from this class as well can learn that it runs as CLAP, but just
    // after its constructor, because the flag is set here.
    if (auto* properties = dynamic_cast<clap_juce_extensions::clap_properties*> (processor.get()))
        properties->is_clap = true;

    processor->setPlayHead (&playHead);
    params = std::make_unique<ClapParameters> (*processor);
    editor = std::make_unique<ClapGui> (*processor, hostExtensions);
    // Listening starts once params and editor exist, so a change reported by the processor finds
    // the helpers that sendToHost and onMainThread use.
    processor->addListener (this);
    HostEventLoop::attach (this, hostExtensions);
    return true;
}

// Teardown runs against the order of dependence: the editor and the parameters refer to the
// processor and go before it, and JUCE itself is shut down after the processor's destructor has
// run. The object is gone when this returns.
void ClapInstance::destroy()
{
    rules.mainThread ("destroy");
    if (processor != nullptr)
    {
        editor.reset();
        HostEventLoop::detach (this);
        processor->removeListener (this);
        // Covers a host that destroys an instance without deactivating it, so that each
        // prepareToPlay still gets its releaseResources.
        if (active)
            processor->releaseResources();
        params.reset();
        processor.reset();
    }
    juceLifetime.reset();
    delete this;
}

bool ClapInstance::activate (double rate, uint32_t minFrames, uint32_t maxFramesIn)
{
    rules.mainThread ("activate");
    // The upper limit is there because JUCE counts samples in int; a larger block size would turn
    // negative in the casts below.
    if (active || ! std::isfinite (rate) || rate <= 0.0 || maxFramesIn == 0 || minFrames > maxFramesIn
        || maxFramesIn > (uint32_t) std::numeric_limits<int>::max())
    {
        hostExtensions.log (CLAP_LOG_HOST_MISBEHAVING, "activate was called twice or with a sample rate or block sizes that cannot be used.");
        return false;
    }
    sampleRate = rate;
    maxFrames = maxFramesIn;

    // The maps are fixed here and process just reads them, so building vectors stays off the audio
    // thread. A changed bus layout takes effect with the next activation.
    inputMap = channelMap (true);
    outputMap = channelMap (false);
    // JUCE processes in place, so one buffer has to hold the larger side. A stereo input with a
    // stereo side-chain and one stereo output needs 4 channels; the last 2 have no output port and
    // live in scratch.
    const auto channels = std::max (inputMap.size(), outputMap.size());
    channelPointers.assign (channels, nullptr);
    scratch.setSize ((int) channels, (int) maxFrames);
    midi.ensureSize (256);

    {
        // prepareToPlay often sets the latency, which calls audioProcessorChanged on this same
        // thread. The flag makes handleLatencyChange report it directly rather than ask for a
        // restart in the middle of activating.
        const juce::ScopedValueSetter<bool> during (activating, true);
        processor->setRateAndBufferSizeDetails (rate, (int) maxFrames);
        processor->prepareToPlay (rate, (int) maxFrames);
    }
    // The host reads the latency after activation anyway, so a change still pending at this point
    // needs no restart.
    latencyChanged.store (false);
    active = true;
    return true;
}

void ClapInstance::deactivate()
{
    rules.mainThread ("deactivate");
    if (! active)
        return;
    processor->releaseResources();
    active = false;
}

bool ClapInstance::startProcessing()
{
    rules.audioThread ("start_processing");
    // A host that starts processing without a successful activate is refused, as the buffers would
    // not be ready.
    return active;
}

void ClapInstance::stopProcessing()
{
    rules.audioThread ("stop_processing");
}

void ClapInstance::reset()
{
    rules.audioThread ("reset");
    if (active)
        processor->reset();
}

// Lists the buses the host sees as ports, built afresh from the processor on each call. Each entry
// remembers its bus number, because skipping disabled or empty buses shifts the count: with buses
// of 2, 0 and 1 channels, port 1 is bus 2.
std::vector<ClapInstance::Port> ClapInstance::ports (bool isInput) const
{
    std::vector<Port> result;
    if (processor == nullptr)
        return result;
    for (int b = 0; b < processor->getBusCount (isInput); ++b)
    {
        const auto* bus = processor->getBus (isInput, b);
        if (bus != nullptr && bus->isEnabled() && bus->getNumberOfChannels() > 0)
            result.push_back ({ b, (uint32_t) bus->getNumberOfChannels() });
    }
    return result;
}

// Gives, for each channel of JUCE's flat buffer, the port and the channel within it. A stereo port
// followed by a mono one yields (0,0), (0,1), (1,0), so buffer channel 2 is the first channel of
// port 1.
std::vector<ClapInstance::PortChannel> ClapInstance::channelMap (bool isInput) const
{
    // JUCE's buffer holds the enabled buses' channels one bus after another, as the ports do.
    std::vector<PortChannel> map;
    const auto list = ports (isInput);
    for (uint32_t p = 0; p < list.size(); ++p)
        for (uint32_t c = 0; c < list[p].channels; ++c)
            map.push_back ({ p, c });
    return map;
}

uint32_t ClapInstance::portCount (bool isInput) const
{
    rules.mainThread ("audio_ports.count");
    return (uint32_t) ports (isInput).size();
}

bool ClapInstance::portInfo (uint32_t index, bool isInput, clap_audio_port_info_t& out) const
{
    rules.mainThread ("audio_ports.get");
    const auto list = ports (isInput);
    if (index >= list.size())
        return false;
    const auto& port = list[index];
    std::memset (&out, 0, sizeof (out));
    out.id = index;
    const auto name = processor->getBus (isInput, port.bus)->getName();
    // The struct was zeroed above and the copy stops one byte short, so a name that is too long is
    // cut and still ends in a zero.
    std::strncpy (out.name, name.toRawUTF8(), CLAP_NAME_SIZE - 1);
    out.flags = index == 0 ? CLAP_AUDIO_PORT_IS_MAIN : 0;
    out.channel_count = port.channels;
    out.port_type = portType (port.channels);
    // The main ports may share buffers: JUCE processes in place.
    const auto other = ports (! isInput);
    // Port 0 is the id of the main port in the other direction. Sharing is offered just when both
    // main ports have the same channel count, so that each channel has a partner.
    out.in_place_pair = index == 0 && ! other.empty() && other.front().channels == port.channels ? 0 : CLAP_INVALID_ID;
    return true;
}

// Finds the host's memory for one buffer channel, or null when the host left out the port, its
// 32-bit data or that channel. process replaces a null output with scratch and a null input with
// silence.
float* ClapInstance::hostChannel (const clap_audio_buffer_t* buffers, uint32_t count, const std::vector<PortChannel>& map, int channel) const noexcept
{
    if (buffers == nullptr || channel < 0 || (size_t) channel >= map.size())
        return nullptr;
    const auto& pc = map[(size_t) channel];
    if (pc.port >= count || buffers[pc.port].data32 == nullptr || pc.channel >= buffers[pc.port].channel_count)
        return nullptr;
    return buffers[pc.port].data32[pc.channel];
}

clap_process_status ClapInstance::process (const clap_process_t* p) noexcept
{
    rules.audioThread ("process");
    // A block longer than announced would run past the end of scratch. The return comes before the
    // block is marked as running, so nothing has to be undone.
    if (! active || p == nullptr || p->frames_count > maxFrames)
        return CLAP_PROCESS_ERROR;

    // From here to the end of the block, sendToHost recognises calls made by the processor on this
    // thread and writes them to this block's output events.
    processingThread.store (juce::Thread::getCurrentThreadId());
    processingOut = p->out_events;
    // Host values are applied before the audio is processed. Listeners are not told here but in
    // onMainThread, which the requested callback leads to.
    if (params->applyEvents (p->in_events) && hostExtensions.host->request_callback != nullptr)
        hostExtensions.host->request_callback (hostExtensions.host);

    const int frames = (int) p->frames_count;
    const int numIn = (int) inputMap.size();
    const int numOut = (int) outputMap.size();
    const int channels = (int) channelPointers.size();
    if (frames > 0)
    {
        // Lays the inputs out in the memory the processor will overwrite with its output. With one
        // input and two output channels, channel 0 gets a copy of the input and channel 1 is
        // zeroed.
        for (int c = 0; c < channels; ++c)
        {
            float* out = c < numOut ? hostChannel (p->audio_outputs, p->audio_outputs_count, outputMap, c) : nullptr;
            if (out == nullptr)
                out = scratch.getWritePointer (c);
            const float* in = c < numIn ? hostChannel (p->audio_inputs, p->audio_inputs_count, inputMap, c) : nullptr;
            // Without this the processor would read whatever the host or the last block left in
            // that memory.
            if (in == nullptr)
                std::memset (out, 0, sizeof (float) * (size_t) frames);
            else if (in != out)
                std::memcpy (out, in, sizeof (float) * (size_t) frames);
            channelPointers[(size_t) c] = out;
        }
        // The buffer refers to the collected pointers and copies no samples, so the processor
        // writes straight into the host's outputs.
        processBuffer.setDataToReferTo (channelPointers.data(), channels, frames);
        midi.clear();
        playHead.setTransport (p->transport, sampleRate);

        // JUCE's wrappers hold the callback lock here; a try-lock keeps the audio thread from
        // waiting on it, and a block that finds it taken (the processor is being suspended or
        // changed) comes out silent.
        const juce::ScopedTryLock lock (processor->getCallbackLock());
        if (! lock.isLocked() || processor->isSuspended())
            processBuffer.clear();
        else if (params->isBypassed())
            processor->processBlockBypassed (processBuffer, midi);
        else
            processor->processBlock (processBuffer, midi);
        // The host's transport is valid just during this call, so the play head must not be left
        // with it.
        playHead.setTransport (nullptr, sampleRate);

        for (uint32_t o = 0; o < p->audio_outputs_count && p->audio_outputs != nullptr; ++o)
            p->audio_outputs[o].constant_mask = 0;
    }

    // Also reached with zero frames, so queued changes leave even with an empty block.
    params->drainTo (p->out_events);
    processingOut = nullptr;
    processingThread.store (nullptr);
    return CLAP_PROCESS_CONTINUE;
}

// Does the parameter half of process without audio. CLAP expects it on the audio thread while the
// plug-in is active and on the main thread otherwise, so the check follows the state.
void ClapInstance::flushParameters (const clap_input_events_t* in, const clap_output_events_t* out) noexcept
{
    if (active)
        rules.audioThread ("params.flush");
    else
        rules.mainThread ("params.flush");
    if (params->applyEvents (in) && hostExtensions.host->request_callback != nullptr)
        hostExtensions.host->request_callback (hostExtensions.host);
    params->drainTo (out);
}

// Runs as the host's answer to request_callback, and directly from audioProcessorChanged when that
// is already on the main thread.
void ClapInstance::onMainThread()
{
    rules.mainThread ("on_main_thread");
    if (params == nullptr)
        return;
    params->notifyListenersOfHostChanges();
    // Each flag is cleared as it is read and before the work is done, so a change arriving
    // meanwhile sets it again and is handled in a later pass rather than lost.
    if (latencyChanged.exchange (false))
        handleLatencyChange();
    if (stateChanged.exchange (false) && hostExtensions.state != nullptr)
        hostExtensions.state->mark_dirty (hostExtensions.host);
    if (infoChanged.exchange (false) && hostExtensions.params != nullptr)
        hostExtensions.params->rescan (hostExtensions.host, CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT);
}

// When the plug-in is neither active nor being activated nothing is sent, as the next activation
// makes the host read the value.
void ClapInstance::handleLatencyChange()
{
    // While the host activates us it asks for the latency afterwards; once active, only a
    // restart makes it ask again.
    if (activating)
    {
        if (hostExtensions.latency != nullptr)
            hostExtensions.latency->changed (hostExtensions.host);
    }
    else if (active)
        hostExtensions.host->request_restart (hostExtensions.host);
}

bool ClapInstance::saveState (const clap_ostream_t* stream)
{
    rules.mainThread ("state.save");
    // The namespace is needed: inside this class the plain name means the method itself, which
    // hides the free function.
    return clap::saveState (*processor, stream);
}

bool ClapInstance::loadState (const clap_istream_t* stream)
{
    rules.mainThread ("state.load");
    if (clap::loadState (*processor, stream))
        return true;
    hostExtensions.log (CLAP_LOG_ERROR, "The saved state could not be read from the host.");
    return false;
}

uint32_t ClapInstance::latency() const
{
    rules.mainThread ("latency.get");
    // A negative value would wrap to a huge unsigned one, so it is raised to 0.
    return (uint32_t) std::max (0, processor->getLatencySamples());
}

uint32_t ClapInstance::tail() const
{
    // CLAP lets the host ask from the main or the audio thread.
    const double seconds = processor->getTailLengthSeconds();
    // Before the first activation there is no rate from the host, so the processor's own is used;
    // if that is not set either, the tail is 0.
    const double rate = sampleRate > 0.0 ? sampleRate : processor->getSampleRate();
    // The negated comparisons turn NaN away as well as zero and negative values.
    if (! (seconds > 0.0) || ! (rate > 0.0))
        return 0;
    const double samples = std::ceil (seconds * rate);
    // 2.5 seconds at 44100 Hz give 110250 samples. An infinite tail reaches the limit, which CLAP
    // reads as infinite; the test comes before the cast because converting a double that does not
    // fit is undefined.
    return samples >= (double) std::numeric_limits<int32_t>::max() ? (uint32_t) std::numeric_limits<int32_t>::max() : (uint32_t) samples;
}

bool ClapInstance::setRenderMode (clap_plugin_render_mode mode)
{
    rules.mainThread ("render.set");
    if (mode != CLAP_RENDER_REALTIME && mode != CLAP_RENDER_OFFLINE)
        return false;
    processor->setNonRealtime (mode == CLAP_RENDER_OFFLINE);
    return true;
}

void ClapInstance::onTimer (clap_id timerId)
{
    rules.mainThread ("timer_support.on_timer");
    HostEventLoop::onTimer (this, timerId);
}

void ClapInstance::onFd (int fd, clap_posix_fd_flags_t flags)
{
    rules.mainThread ("posix_fd_support.on_fd");
    HostEventLoop::onFd (this, fd, flags);
}

const void* ClapInstance::extension (const char* id) const
{
    return extensionFor (id);
}

//==============================================================================
void ClapInstance::sendToHost (int parameterIndex, uint16_t eventType, float value)
{
    if (params == nullptr)
        return;
    // The processor changed a value while processing: straight into this block's output.
    if (processingThread.load() == juce::Thread::getCurrentThreadId() && processingOut != nullptr)
    {
        params->sendNow (processingOut, parameterIndex, eventType, value);
        return;
    }
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        // Only the main thread feeds the queue; a change from another thread would race it.
        jassertfalse;
        return;
    }
    // Listeners hearing of a host value echo it: the host knows it already.
    if (params->isNotifying())
        return;
    if (! params->queueForHost (parameterIndex, eventType, value))
        hostExtensions.log (CLAP_LOG_WARNING, "Too many parameter changes at once; some did not reach the host.");
    // Without audio running the queue would wait for a block that does not come; the request makes
    // the host call flush, which drains it.
    if (hostExtensions.params != nullptr && hostExtensions.params->request_flush != nullptr)
        hostExtensions.params->request_flush (hostExtensions.host);
}

void ClapInstance::audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue)
{
    // JUCE reports the value normalised to 0..1, and it is passed on as it is.
    sendToHost (parameterIndex, CLAP_EVENT_PARAM_VALUE, newValue);
}

void ClapInstance::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex)
{
    // A gesture event has no value of its own, so the 0 is a filler.
    sendToHost (parameterIndex, CLAP_EVENT_PARAM_GESTURE_BEGIN, 0.0f);
}

void ClapInstance::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex)
{
    sendToHost (parameterIndex, CLAP_EVENT_PARAM_GESTURE_END, 0.0f);
}

// May be called on any thread. The flags are stored before anything is triggered, so onMainThread
// finds them whether it runs right here or later through the host's callback.
void ClapInstance::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    if (details.latencyChanged)
        latencyChanged.store (true);
    if (details.nonParameterStateChanged)
        stateChanged.store (true);
    if (details.parameterInfoChanged)
        infoChanged.store (true);
    // A change of another kind, such as a switch of program, has no flag here and does not wake
    // the host.
    if (! (details.latencyChanged || details.nonParameterStateChanged || details.parameterInfoChanged))
        return;
    if (juce::MessageManager::existsAndIsCurrentThread() && processor != nullptr)
        onMainThread();
    else if (hostExtensions.host->request_callback != nullptr)
        hostExtensions.host->request_callback (hostExtensions.host);
}
} // namespace zb::clap
