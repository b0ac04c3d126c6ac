#pragma once

#include "slot/sync/SyncReport.h"
#include "slot/sync/SyncState.h"

#include <atomic>
#include <vector>

namespace zb::net
{
class AuthManager;
}

namespace zbhost
{
/** What one plug-in sync will do. */
struct PluginSyncPlan
{
    std::vector<SyncEntry> toFetch;
    int upToDate = 0;
    juce::StringArray toRemove;
};

/** Where the sync coordinates with other processes. */
struct PluginSyncOptions
{
    juce::String lockName { "ZembrolineLibrarySync" };
    int lockWaitMs = 60000;
};

/** Mirrors the user's cloud packages (items tagged "zb_plugin") into the Plugins folder and its
    state file; fills every field of the report but audioLine. Changes to the folder happen
    only inside the named inter-process lock. Blocks: the sync worker only. */
SyncReport syncPlugins (const juce::File& pluginsFolder, std::atomic<bool>* stop);
SyncReport syncPlugins (zb::net::AuthManager& auth, const juce::File& pluginsFolder, std::atomic<bool>* stop, const PluginSyncOptions& options);

/** The newest version of each listed plug-in id, in ascending id order. */
std::vector<SyncEntry> readListingEntries (const juce::Array<juce::var>& items);

PluginSyncPlan planPluginSync (const std::vector<SyncEntry>& entries, const juce::var& state, const juce::File& pluginsFolder);

/** The "id" of the package's manifest; empty for anything that is not a readable package. */
juce::String packageManifestId (const juce::MemoryBlock& bytes);

} // namespace zbhost
