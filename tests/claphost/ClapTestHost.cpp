/*
 * Loads a CLAP bundle and plays the host for one plug-in instance, so that tests can drive it and
 * see what it asks for. A Bundle initialises the entry point and holds the factory; a Host creates
 * the instance from it, then activates, processes and deactivates it. Processing calls go through
 * AudioThread::run, which blocks the caller, so the plug-in sees a second thread. The plug-in's
 * own requests are counted or recorded in the Host, and idle later answers callbacks, timers and
 * descriptors. The Bundle must outlive the instance, because its destructor shuts the entry point
 * down and may unload the library.
 */
#include "ClapTestHost.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <poll.h>
#include <random>

namespace zb::claphost
{
//==============================================================================
std::unique_ptr<Bundle> Bundle::open (const std::string& path, std::string& error)
{
    // RTLD_NOW makes a missing symbol fail here rather than in the middle of a test; RTLD_LOCAL
    // keeps the bundle's symbols from serving libraries loaded later.
    void* handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        error = dlerror();
        return nullptr;
    }
    const auto* entry = static_cast<const clap_plugin_entry_t*> (dlsym (handle, "clap_entry"));
    if (entry == nullptr)
    {
        error = "no clap_entry in " + path;
        dlclose (handle);
        return nullptr;
    }
    auto bundle = fromEntry (*entry, error);
    if (bundle == nullptr)
    {
        dlclose (handle);
        return nullptr;
    }
    // Set only after success. A Bundle made straight from fromEntry isn't given a library handle
    // here, and its destructor then has no library to close.
    bundle->handle = handle;
    return bundle;
}

// Shared by loaded libraries and by entries already in the process. The entry is kept by address,
// so it must outlive the Bundle. Each failure leaves a message in error and returns null.
std::unique_ptr<Bundle> Bundle::fromEntry (const clap_plugin_entry_t& entry, std::string& error)
{
    if (! clap_version_is_compatible (entry.clap_version))
    {
        error = "incompatible CLAP version";
        return nullptr;
    }
    if (! entry.init ("/nonexistent/bundle.clap"))
    {
        error = "clap_entry.init failed";
        return nullptr;
    }
    const auto* factory = static_cast<const clap_plugin_factory_t*> (entry.get_factory (CLAP_PLUGIN_FACTORY_ID));
    if (factory == nullptr)
    {
        // Balances the init that succeeded above; an init that failed is not followed by deinit.
        entry.deinit();
        error = "no plug-in factory";
        return nullptr;
    }
    std::unique_ptr<Bundle> bundle (new Bundle());
    bundle->entryPoint = &entry;
    bundle->pluginFactory = factory;
    return bundle;
}

Bundle::~Bundle()
{
    // Must come before dlclose, since the code of deinit lies in that library.
    entryPoint->deinit();
    if (handle != nullptr)
        dlclose (handle);
}

//==============================================================================
AudioThread::AudioThread()
    : worker ([this]
              {
          std::unique_lock<std::mutex> lock (mutex);
          for (;;)
          {
              // A pending job is looked at before quit, so a job already handed over is still run
              // when the thread is told to end.
              wake.wait (lock, [this] { return quit || pending != nullptr; });
              if (pending != nullptr)
              {
                  const auto* job = pending;
                  // The job runs without the lock, so a long job doesn't hold the mutex.
                  lock.unlock();
                  (*job)();
                  lock.lock();
                  // Cleared only after the job has returned, because this is what run waits for.
                  // One condition variable serves both directions, hence notify_all.
                  pending = nullptr;
                  wake.notify_all();
              }
              else if (quit)
                  return;
          } })
{
}

AudioThread::~AudioThread()
{
    {
        // Setting quit under the lock keeps the worker from missing the wake-up between testing
        // its condition and going to sleep.
        std::lock_guard<std::mutex> lock (mutex);
        quit = true;
    }
    wake.notify_all();
    worker.join();
}

// Stores only the job's address, which is enough because run doesn't return until the worker is
// done with it. There is one slot, so one caller at a time, and a job must not call run itself:
// the worker would wait for its own end.
void AudioThread::run (const std::function<void()>& job)
{
    std::unique_lock<std::mutex> lock (mutex);
    pending = &job;
    wake.notify_all();
    wake.wait (lock, [this]
               { return pending == nullptr; });
}

//==============================================================================
InputEvents::InputEvents()
{
    // get hands out pointers into this vector, and growing past its capacity would move the
    // events. The C callbacks find the object through ctx, so it must not be moved or copied
    // either.
    values.reserve (256);
    events.ctx = this;
    events.size = [] (const clap_input_events_t* l)
    { return (uint32_t) static_cast<const InputEvents*> (l->ctx)->values.size(); };
    events.get = [] (const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t*
    {
        const auto& v = static_cast<const InputEvents*> (l->ctx)->values;
        return i < v.size() ? &v[i].header : nullptr;
    };
}

// The four -1 values are wildcards: the change applies to the parameter as a whole, not to one
// note, port, channel or key. Events are kept in the order of the calls and CLAP wants them sorted
// by time, so add them with rising times.
void InputEvents::addParameter (clap_id id, double value, uint32_t time)
{
    clap_event_param_value_t e {};
    e.header = { sizeof (e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
    e.param_id = id;
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    values.push_back (e);
}

OutputEvents::OutputEvents()
{
    events.ctx = this;
    // Returns false when the store is full or the event is from outside the core space. Otherwise
    // it copies the few fields kept, since the plug-in's event needn't outlive the call. Gestures
    // carry no value and keep 0, and other types keep the invalid id as well.
    events.try_push = [] (const clap_output_events_t* l, const clap_event_header_t* h)
    {
        auto& self = *static_cast<OutputEvents*> (l->ctx);
        if (self.count >= self.store.size() || h->space_id != CLAP_CORE_EVENT_SPACE_ID)
            return false;
        Event e { h->type, CLAP_INVALID_ID, 0.0 };
        if (h->type == CLAP_EVENT_PARAM_VALUE)
        {
            const auto* v = reinterpret_cast<const clap_event_param_value_t*> (h);
            e.param = v->param_id;
            e.value = v->value;
        }
        else if (h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || h->type == CLAP_EVENT_PARAM_GESTURE_END)
            e.param = reinterpret_cast<const clap_event_param_gesture_t*> (h)->param_id;
        self.store[self.count++] = e;
        return true;
    };
}

//==============================================================================
namespace
{
    const clap_host_log_t hostLog {
        [] (const clap_host_t* h, clap_log_severity severity, const char* message)
        {
            auto& self = *static_cast<Host*> (h->host_data);
            // CLAP lets a plug-in log from any thread, so the lines are guarded by their own
            // mutex.
            const std::lock_guard<std::mutex> lock (self.logMutex);
            self.logLines.emplace_back (severity, message != nullptr ? message : "");
        },
    };
} // namespace

// The thread that builds the Host counts as the main thread in the thread-check extension, so the
// main-thread calls should be made from that same one.
Host::Host (const Bundle& bundleIn)
    : bundle (bundleIn), mainThread (std::this_thread::get_id())
{
    host.clap_version = ZB_CLAP_VERSION_INIT;
    host.host_data = this;
    host.name = "Zembroline test host";
    host.vendor = "Zembroline";
    host.url = "";
    host.version = "1.0.0";
    host.get_extension = hostExtension;
    host.request_restart = [] (const clap_host_t* h)
    { ++mutableOf (h).restartRequests; };
    // Asking for processing has no effect: blocks run only when process is called.
    host.request_process = [] (const clap_host_t*) {};
    host.request_callback = [] (const clap_host_t* h)
    { ++mutableOf (h).callbackRequests; };
}

Host::~Host()
{
    destroyPlugin();
}

// Deactivates first, as CLAP requires before destroy. The null check makes a second call, such as
// the one from the destructor, do nothing.
void Host::destroyPlugin()
{
    if (instance == nullptr)
        return;
    deactivate();
    instance->destroy (instance);
    instance = nullptr;
}

// The tables are static and shared by every Host; the callbacks find the right one through the
// clap_host_t they are given. An id not listed gives null, which tells the plug-in that the host
// lacks that extension.
const void* Host::hostExtension (const clap_host_t*, const char* id)
{
    static const clap_host_thread_check_t threadCheck {
        [] (const clap_host_t* h)
        { return std::this_thread::get_id() == of (h).mainThread; },
        [] (const clap_host_t* h)
        { return of (h).audio.isCurrent(); },
    };
    static const clap_host_params_t params {
        [] (const clap_host_t*, clap_param_rescan_flags) {},
        [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
        [] (const clap_host_t* h)
        { ++mutableOf (h).flushRequests; },
    };
    static const clap_host_state_t state { [] (const clap_host_t* h)
                                           { ++mutableOf (h).dirtyMarks; } };
    static const clap_host_latency_t latency { [] (const clap_host_t* h)
                                               { ++mutableOf (h).latencyChanges; } };
    static const clap_host_gui_t gui {
        [] (const clap_host_t*) {},
        [] (const clap_host_t* h, uint32_t w, uint32_t hgt)
        {
            // Every size is accepted and only recorded; no window is resized here.
            mutableOf (h).resizeRequests.emplace_back (w, hgt);
            return true;
        },
        [] (const clap_host_t*)
        { return false; },
        [] (const clap_host_t*)
        { return false; },
        [] (const clap_host_t*, bool) {},
    };
    // Registering only notes the period under a new id. No clock runs: the timers fire from a
    // forced idle. Unregistering an unknown id returns false.
    static const clap_host_timer_support_t timers {
        [] (const clap_host_t* h, uint32_t period, clap_id* id)
        {
            auto& self = mutableOf (h);
            *id = self.nextTimer++;
            self.timers[*id] = period;
            return true;
        },
        [] (const clap_host_t* h, clap_id id)
        { return mutableOf (h).timers.erase (id) == 1; },
    };
    // Registering the same descriptor twice returns false, and so does modifying or removing an
    // unknown one. The flags aren't stored, because idle polls for reading only.
    static const clap_host_posix_fd_support_t fds {
        [] (const clap_host_t* h, int fd, clap_posix_fd_flags_t)
        { return mutableOf (h).fds.insert (fd).second; },
        [] (const clap_host_t* h, int fd, clap_posix_fd_flags_t)
        { return mutableOf (h).fds.count (fd) == 1; },
        [] (const clap_host_t* h, int fd)
        { return mutableOf (h).fds.erase (fd) == 1; },
    };
    if (std::strcmp (id, CLAP_EXT_LOG) == 0)
        return &hostLog;
    if (std::strcmp (id, CLAP_EXT_THREAD_CHECK) == 0)
        return &threadCheck;
    if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
        return &params;
    if (std::strcmp (id, CLAP_EXT_STATE) == 0)
        return &state;
    if (std::strcmp (id, CLAP_EXT_LATENCY) == 0)
        return &latency;
    if (std::strcmp (id, CLAP_EXT_GUI) == 0)
        return &gui;
    if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0)
        return &timers;
    if (std::strcmp (id, CLAP_EXT_POSIX_FD_SUPPORT) == 0)
        return &fds;
    return nullptr;
}

bool Host::create (const char* pluginId)
{
    instance = bundle.factory().create_plugin (&bundle.factory(), &host, pluginId);
    if (instance == nullptr)
        return false;
    // CLAP wants an instance destroyed even when its init fails. Resetting the pointer keeps idle
    // and destroyPlugin from touching it afterwards.
    if (! instance->init (instance))
    {
        instance->destroy (instance);
        instance = nullptr;
        return false;
    }
    return true;
}

bool Host::activate (double rate, uint32_t minFrames, uint32_t maxFrames)
{
    activated = instance->activate (instance, rate, minFrames, maxFrames);
    if (activated)
    {
        bool started = false;
        // CLAP has activate called on the main thread but start_processing on the audio thread,
        // hence the change of thread.
        audio.run ([&]
                   { started = instance->start_processing (instance); });
        if (! started)
            return false;
    }
    return activated;
}

void Host::deactivate()
{
    if (! activated)
        return;
    // The reverse of activate: processing stops on the audio thread first, and only then is the
    // plug-in deactivated on the calling thread.
    audio.run ([&]
               { instance->stop_processing (instance); });
    instance->deactivate (instance);
    activated = false;
}

// The outer vectors are ports and the inner ones channel pointers: one stereo port gives a port
// count of 1 with a channel count of 2. Without in or out, the plug-in gets an empty event list
// and a list whose contents are thrown away.
clap_process_status Host::process (std::vector<std::vector<float*>>& inputs, std::vector<std::vector<float*>>& outputs, uint32_t frames, const clap_event_transport_t* transport, const InputEvents* in, OutputEvents* out)
{
    std::vector<clap_audio_buffer_t> ins, outs;
    // By reference, because the buffer keeps a pointer to the port's own channel array, which must
    // last until the block is done.
    for (auto& channels : inputs)
        ins.push_back ({ channels.data(), nullptr, (uint32_t) channels.size(), 0, 0 });
    for (auto& channels : outputs)
        outs.push_back ({ channels.data(), nullptr, (uint32_t) channels.size(), 0, 0 });
    static const InputEvents none;
    OutputEvents ignored;

    clap_process_t p {};
    // In CLAP, -1 says that no steady time is available.
    p.steady_time = -1;
    p.frames_count = frames;
    p.transport = transport;
    p.audio_inputs = ins.data();
    p.audio_outputs = outs.data();
    p.audio_inputs_count = (uint32_t) ins.size();
    p.audio_outputs_count = (uint32_t) outs.size();
    p.in_events = (in != nullptr ? in : &none)->list();
    p.out_events = (out != nullptr ? out : &ignored)->list();

    clap_process_status status = CLAP_PROCESS_ERROR;
    audio.run ([&]
               { status = instance->process (instance, &p); });
    return status;
}

void Host::idle (bool force)
{
    if (instance == nullptr)
        return;
    // Several requests lead to one call. The counter is cleared before the call, so a request made
    // during it is kept for the next idle.
    if (callbackRequests.exchange (0) > 0)
        instance->on_main_thread (instance);
    // Each registered timer is called once, whatever its period. The loop walks a copy, since
    // on_timer may register or remove timers.
    if (force)
        if (const auto* t = extension<clap_plugin_timer_support_t> (CLAP_EXT_TIMER_SUPPORT))
            for (const auto& timer : std::map<clap_id, uint32_t> (timers))
            {
                t->on_timer (instance, timer.first);
                ++timerCalls;
            }
    if (const auto* f = extension<clap_plugin_posix_fd_support_t> (CLAP_EXT_POSIX_FD_SUPPORT))
    {
        std::vector<pollfd> polled;
        for (int fd : fds)
            polled.push_back ({ fd, POLLIN, 0 });
        // A timeout of 0 only looks and never waits. The polled list is a copy too, so on_fd may
        // change the registered descriptors.
        if (! polled.empty() && poll (polled.data(), polled.size(), 0) > 0)
            for (const auto& p : polled)
                if ((p.revents & POLLIN) != 0)
                {
                    f->on_fd (instance, p.fd, CLAP_POSIX_FD_READ);
                    ++fdCalls;
                }
    }
}

namespace
{
    // The state behind both stream callbacks: save uses bytes, load uses source and position, and
    // each leaves the other's pointer null.
    struct Chunked
    {
        std::string* bytes;
        const std::string* source;
        size_t chunk;
        size_t position;
    };
} // namespace

bool Host::save (std::string& bytes, size_t chunk)
{
    bytes.clear();
    Chunked c { &bytes, nullptr, chunk, 0 };
    clap_ostream_t stream { &c, [] (const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t
                            {
                                auto& c = *static_cast<Chunked*> (s->ctx);
                                // Takes at most chunk bytes per call, so the plug-in has to loop:
                                // 8 bytes with a chunk of 3 go in as 3, 3 and 2. The chunk must be
                                // above 0, or nothing is ever taken.
                                const auto n = std::min<uint64_t> (size, c.chunk);
                                c.bytes->append (static_cast<const char*> (buffer), (size_t) n);
                                return (int64_t) n;
                            } };
    const auto* state = extension<clap_plugin_state_t> (CLAP_EXT_STATE);
    return state != nullptr && state->save (instance, &stream);
}

bool Host::load (const std::string& bytes, size_t chunk)
{
    Chunked c { nullptr, &bytes, chunk, 0 };
    clap_istream_t stream { &c, [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t
                            {
                                auto& c = *static_cast<Chunked*> (s->ctx);
                                // Also limited by what is left: 10 bytes with a chunk of 4 come
                                // out as 4, 4 and 2, and then 0, which marks the end of the
                                // stream.
                                const auto n = std::min<uint64_t> ({ size, (uint64_t) c.chunk, (uint64_t) (c.source->size() - c.position) });
                                std::memcpy (buffer, c.source->data() + c.position, (size_t) n);
                                c.position += (size_t) n;
                                return (int64_t) n;
                            } };
    const auto* state = extension<clap_plugin_state_t> (CLAP_EXT_STATE);
    return state != nullptr && state->load (instance, &stream);
}

// Starts with both extremes, 1 and limit, so even a count below 2 gives two sizes. The same seed
// gives the same list on every platform. For a count above 2 the limit must be at least 2: with 1,
// each draw would equal the last size and the loop wouldn't end.
std::vector<uint32_t> varyingBlockSizes (uint32_t limit, int count, uint32_t seed)
{
    std::mt19937 random (seed);
    std::vector<uint32_t> sizes { 1, limit };
    while ((int) sizes.size() < count)
    {
        // The remainder plus 1 lies between 1 and limit: a draw of 1000 with a limit of 512 gives
        // 488 + 1 = 489. A repeat is drawn again, so each added size differs from the one before.
        const uint32_t next = 1 + random() % limit;
        if (next != sizes.back())
            sizes.push_back (next);
    }
    return sizes;
}
} // namespace zb::claphost
