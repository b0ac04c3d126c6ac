#include "slot/sync/SyncService.h"

#include "slot/index/AudioIndex.h"
#include "slot/library/LibraryFolders.h"
#include "slot/sync/PluginSync.h"

#include "net/auth/AuthManager.h"

#include <juce_events/juce_events.h>

namespace zbhost
{
SyncReport runLibrarySync (zb::net::AuthManager& auth, const juce::File& pluginsFolder, AudioIndex& index, std::atomic<bool>& stop, const PluginSyncOptions& options)
{
    auto report = syncPlugins (auth, pluginsFolder, &stop, options);
    if (! report.signedOut && ! stop.load())
        report.audioLine = index.syncFromServer (auth, &stop);
    return report;
}

SyncService& SyncService::instance()
{
    // Built first so that it is destroyed after the service, whose destructor waits for a run
    // that may still be writing to it.
    AudioIndex::instance();
    static SyncService service ([] (std::atomic<bool>& stop)
                                { return runLibrarySync (zb::net::AuthManager::instance(), pluginsFolder(), AudioIndex::instance(), stop, PluginSyncOptions {}); });
    return service;
}

SyncService::SyncService (Run r, Clock c)
    : run (std::move (r)), clock (c ? std::move (c) : Clock ([]
                                                             { return juce::Time::getMillisecondCounter(); }))
{
}

SyncService::~SyncService()
{
    *alive = false;
    if (current != nullptr)
        current->stop = true;
    if (worker.joinable())
        worker.join();
}

void SyncService::addClient()
{
    ++clients;
}

void SyncService::removeClient()
{
    if (--clients > 0)
        return;
    clients = 0;
    // No join here: a run may be inside a download or waiting for another process, and the
    // DAW's message thread must not wait for it. The next run's worker joins this one first.
    if (current != nullptr)
        current->stop = true;
}

void SyncService::start (int minIntervalMs)
{
    // A run that the last client stopped is only winding down: the new worker waits for it.
    const bool busy = running.load() && current != nullptr && ! current->stop.load();
    if (busy || clients <= 0)
        return;
    if (hasRun && minIntervalMs > 0 && clock() - lastFinish < (juce::uint32) minIntervalMs)
        return;

    auto state = std::make_shared<RunState>();
    juce::uint32 number = 0;
    {
        std::lock_guard<std::mutex> guard (lock);
        number = ++runNumber;
        running = true;
    }
    current = state;
    auto previous = std::move (worker);
    worker = std::thread ([this, state, number, previous = std::move (previous), token = std::weak_ptr<bool> (alive)]() mutable
                          {
        // A stopped run may still be winding down; it finishes before this one touches the folder.
        if (previous.joinable())
            previous.join();
        const auto report = run (state->stop);
        {
            std::lock_guard<std::mutex> guard (lock);
            last = report;
            if (runNumber == number)
                running = false;
        }
        if (state->stop.load())
            return;
        juce::MessageManager::callAsync ([this, state, report, token]
                                         {
            if (auto live = token.lock(); live != nullptr && *live && ! state->stop.load())
                deliver (report); }); });
}

void SyncService::deliver (const SyncReport& report)
{
    lastFinish = clock();
    hasRun = true;
    const auto copy = listeners;
    for (const auto& [id, callback] : copy)
        if (listeners.count (id) != 0)
            callback (report);
}

int SyncService::addListener (Listener callback)
{
    const int id = nextId++;
    listeners.emplace (id, std::move (callback));
    return id;
}

void SyncService::removeListener (int id)
{
    listeners.erase (id);
}

SyncReport SyncService::lastReport() const
{
    std::lock_guard<std::mutex> guard (lock);
    return last;
}

} // namespace zbhost
