#pragma once

#include "clap/ClapAbi.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zb::claphost
{
/** A loaded CLAP bundle: dlopen, clap_entry, init, the plug-in factory; deinit and dlclose when
    destroyed. */
class Bundle
{
public:
    /** Null with the reason in error when the file cannot be loaded or is no CLAP bundle. */
    static std::unique_ptr<Bundle> open (const std::string& path, std::string& error);
    /** An entry already in this process, such as one linked into a test. */
    static std::unique_ptr<Bundle> fromEntry (const clap_plugin_entry_t& entry, std::string& error);
    ~Bundle();

    const clap_plugin_entry_t& entry() const { return *entryPoint; }
    const clap_plugin_factory_t& factory() const { return *pluginFactory; }

private:
    Bundle() = default;
    void* handle = nullptr;
    const clap_plugin_entry_t* entryPoint = nullptr;
    const clap_plugin_factory_t* pluginFactory = nullptr;
};

/** One thread that plays the host's audio thread: run() hands it a job and waits for it. */
class AudioThread
{
public:
    AudioThread();
    ~AudioThread();
    void run (const std::function<void()>& job);
    bool isCurrent() const { return std::this_thread::get_id() == worker.get_id(); }

private:
    std::mutex mutex;
    std::condition_variable wake;
    const std::function<void()>* pending = nullptr;
    bool quit = false;
    std::thread worker;
};

/** Events handed to the plug-in in one call. */
class InputEvents
{
public:
    InputEvents();
    void addParameter (clap_id id, double value, uint32_t time = 0);
    const clap_input_events_t* list() const { return &events; }

private:
    std::vector<clap_event_param_value_t> values;
    clap_input_events_t events;
};

/** Events the plug-in sent back, kept in a buffer that never grows while the plug-in runs. */
class OutputEvents
{
public:
    struct Event
    {
        uint16_t type;
        clap_id param;
        double value;
    };

    OutputEvents();
    const clap_output_events_t* list() const { return &events; }
    std::vector<Event> received() const { return { store.begin(), store.begin() + (long) count }; }
    void clear() { count = 0; }

private:
    std::vector<Event> store = std::vector<Event> (1024);
    size_t count = 0;
    clap_output_events_t events;
};

/** The host side of one plug-in instance: the clap_host_t with the extensions the wrapper asks
    for, each recording what the plug-in did with it. The thread that makes it is the main
    thread; audio-thread calls go through audio. */
class Host
{
public:
    explicit Host (const Bundle& bundle);
    ~Host();

    /** Creates and initialises the plug-in of the id; false when either step fails. */
    bool create (const char* pluginId);
    const clap_plugin_t* plugin() const { return instance; }

    template <typename Extension>
    const Extension* extension (const char* id) const
    {
        return static_cast<const Extension*> (instance->get_extension (instance, id));
    }

    /** Deactivates and destroys the plug-in; what it did stays recorded. */
    void destroyPlugin();

    bool activate (double rate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();

    /** One block through process on the audio thread: the inputs' channels, the outputs'
        channels (same count per port), the transport and events as given. */
    clap_process_status process (std::vector<std::vector<float*>>& inputs, std::vector<std::vector<float*>>& outputs, uint32_t frames, const clap_event_transport_t* transport = nullptr, const InputEvents* in = nullptr, OutputEvents* out = nullptr);

    /** Main thread: what a host's run loop does between blocks: the requested callback, every
        timer that is due (all of them when force is set), every registered descriptor that has
        something to read. */
    void idle (bool force = false);

    /** Main thread: the plug-in's state, saved through a stream taking at most chunk bytes a call. */
    bool save (std::string& bytes, size_t chunk);
    /** Main thread: loads bytes through a stream that gives at most chunk bytes a call. */
    bool load (const std::string& bytes, size_t chunk);

    // What the plug-in did.
    std::vector<std::pair<clap_log_severity, std::string>> logLines;
    std::atomic<int> callbackRequests { 0 }, restartRequests { 0 }, flushRequests { 0 }, dirtyMarks { 0 }, latencyChanges { 0 };
    std::map<clap_id, uint32_t> timers; // id -> period
    std::set<int> fds;
    std::vector<std::pair<uint32_t, uint32_t>> resizeRequests;
    int timerCalls = 0, fdCalls = 0;

    AudioThread audio;
    std::mutex logMutex;

private:
    static const Host& of (const clap_host_t* h) { return *static_cast<const Host*> (h->host_data); }
    static Host& mutableOf (const clap_host_t* h) { return *static_cast<Host*> (h->host_data); }
    static const void* hostExtension (const clap_host_t* h, const char* id);

    const Bundle& bundle;
    clap_host_t host;
    const clap_plugin_t* instance = nullptr;
    bool activated = false;
    std::thread::id mainThread;
    clap_id nextTimer = 1;
};

/** Block sizes from 1 to limit, each differing from the one before. */
std::vector<uint32_t> varyingBlockSizes (uint32_t limit, int count, uint32_t seed);
} // namespace zb::claphost
