#pragma once

#include "slot/sync/PluginSync.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace zb::net
{
class AuthManager;
}

namespace zbhost
{
class AudioIndex;

/** One library sync: the plug-in packages, then (unless signed out or stopped) the audio index.
    Blocks: the sync worker only. */
SyncReport runLibrarySync (zb::net::AuthManager& auth, const juce::File& pluginsFolder, AudioIndex& index, std::atomic<bool>& stop, const PluginSyncOptions& options);

/** The background service that brings the local library up to date: at most one run at a time
    on a worker thread, only while it has clients, each finished run's report delivered to the
    listeners on the message thread.

    Message thread: everything but lastReport (any thread). */
class SyncService
{
public:
    /** What a run does with its stop flag. */
    using Run = std::function<SyncReport (std::atomic<bool>& stop)>;
    using Clock = std::function<juce::uint32()>;
    using Listener = std::function<void (const SyncReport&)>;

    /** The process-wide service: the library root, the process-wide sign-in and audio index. */
    static SyncService& instance();

    /** A service doing run on its worker; clock is the millisecond counter unless given. */
    explicit SyncService (Run run, Clock clock = {});

    /** Stops a run and waits for it: the worker never outlives the service. */
    ~SyncService();

    void addClient();

    /** The last client's leaving stops a running run and returns at once; the stopped run
        winds down on its own thread and delivers nothing. */
    void removeClient();

    /** Starts a run unless one is running, there is no client, or the last delivered run
        finished less than minIntervalMs ago (0 or less always passes). */
    void start (int minIntervalMs);

    int addListener (Listener callback);
    void removeListener (int id);

    /** The report of the last run that finished (also a stopped one). Any thread. */
    SyncReport lastReport() const;

    bool isRunning() const noexcept { return running.load(); }

private:
    struct RunState
    {
        std::atomic<bool> stop { false };
    };

    void deliver (const SyncReport& report);

    const Run run;
    const Clock clock;

    std::atomic<bool> running { false };
    std::shared_ptr<RunState> current;
    std::thread worker;
    juce::uint32 runNumber = 0; // guarded by lock

    mutable std::mutex lock;
    SyncReport last;

    juce::uint32 lastFinish = 0;
    bool hasRun = false;
    int clients = 0;
    std::map<int, Listener> listeners;
    int nextId = 0;

    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (SyncService)
};

} // namespace zbhost
