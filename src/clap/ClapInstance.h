#pragma once

#include "clap/ClapEntry.h"
#include "clap/ClapGui.h"
#include "clap/ClapParameters.h"
#include "clap/ClapPlayHead.h"
#include "clap/HostExtensions.h"
#include "clap/ThreadRules.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

namespace zb::clap
{
/** One CLAP plug-in instance hosting a juce::AudioProcessor. The host reaches it only through
    the clap_plugin_t it owns; every method says which thread CLAP lets call it. */
class ClapInstance : private juce::AudioProcessorListener
{
public:
    /** Main thread. The plug-in for the host, or null; the host calls init next. */
    static const clap_plugin_t* create (const clap_host_t* host, const PluginInfo& info, const clap_plugin_descriptor_t& descriptor);

    static ClapInstance& of (const clap_plugin_t* plugin) { return *static_cast<ClapInstance*> (plugin->plugin_data); }

    // Main thread.
    bool init();
    void destroy();
    bool activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    void onMainThread();
    const void* extension (const char* id) const;

    // Audio thread.
    bool startProcessing();
    void stopProcessing();
    void reset();
    clap_process_status process (const clap_process_t* process) noexcept;

    // Extensions, main thread unless said otherwise.
    uint32_t portCount (bool isInput) const;
    bool portInfo (uint32_t index, bool isInput, clap_audio_port_info_t& info) const;
    /** Audio thread while active, else main thread. */
    void flushParameters (const clap_input_events_t* in, const clap_output_events_t* out) noexcept;
    bool saveState (const clap_ostream_t* stream);
    bool loadState (const clap_istream_t* stream);
    uint32_t latency() const;
    /** Main or audio thread. */
    uint32_t tail() const;
    bool setRenderMode (clap_plugin_render_mode mode);
    void onTimer (clap_id timerId);
    void onFd (int fd, clap_posix_fd_flags_t flags);

    /** The hosted processor, null before init. */
    juce::AudioProcessor* getProcessor() const { return processor.get(); }
    ClapParameters& parameters() { return *params; }
    ClapGui& gui() { return *editor; }
    const ThreadRules& threads() const { return rules; }
    const HostExtensions& host() const { return hostExtensions; }

private:
    ClapInstance (const clap_host_t* host, const PluginInfo& info, const clap_plugin_descriptor_t& descriptor);
    ~ClapInstance() override;

    /** Which host buffer and channel a channel of JUCE's process buffer comes from. */
    struct PortChannel
    {
        uint32_t port;
        uint32_t channel;
    };

    struct Port
    {
        int bus;
        uint32_t channels;
    };

    std::vector<Port> ports (bool isInput) const;
    std::vector<PortChannel> channelMap (bool isInput) const;
    float* hostChannel (const clap_audio_buffer_t* buffers, uint32_t count, const std::vector<PortChannel>& map, int channel) const noexcept;
    void handleLatencyChange();

    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override;
    void sendToHost (int parameterIndex, uint16_t eventType, float value);

    clap_plugin_t plugin;
    const PluginInfo& info;
    HostExtensions hostExtensions;
    ThreadRules rules;

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceLifetime;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<ClapParameters> params;
    std::unique_ptr<ClapGui> editor;
    ClapPlayHead playHead;

    bool active = false;
    bool activating = false;
    double sampleRate = 0.0;
    uint32_t maxFrames = 0;

    // Sized on activation; the audio thread only reads and points into them.
    std::vector<PortChannel> inputMap, outputMap;
    std::vector<float*> channelPointers;
    juce::AudioBuffer<float> scratch;
    juce::AudioBuffer<float> processBuffer;
    juce::MidiBuffer midi;

    std::atomic<juce::Thread::ThreadID> processingThread { nullptr };
    const clap_output_events_t* processingOut = nullptr;
    std::atomic<bool> latencyChanged { false };
    std::atomic<bool> stateChanged { false };
    std::atomic<bool> infoChanged { false };
};
} // namespace zb::clap
