/*
 * Brings the Plugins folder in line with the user's cloud listing. syncPlugins fetches the
 * listing, takes the library lock, reads the state file and lets planPluginSync sort ids into
 * current, to fetch and to remove. Each fetch goes through a temporary file that must pass its
 * checks before it replaces anything. The state is changed in memory along the way and written
 * once at the end, still under the lock. A stop flag is checked between steps, and work finished
 * before a stop is still recorded.
 */
#include "slot/sync/PluginSync.h"

#include "slot/cloud/LibraryListing.h"
#include "slot/download/AudioDownload.h"
#include "slot/index/LibraryItemMapping.h"
#include "slot/library/LibraryFolders.h"
#include "slot/library/PluginLibrary.h"
#include "slot/sync/LibraryLock.h"

#include "engine/package/PackageFiles.h"
#include "net/api/ApiClient.h"
#include "net/auth/AuthManager.h"
#include "net/text/ForeignJson.h"
#include "net/text/ForeignText.h"

#include <map>

namespace zbhost
{
namespace
{
    constexpr int maxFullPages = 20; // 2000 items
    constexpr juce::int64 maxPackageBytes = 16777216;

    bool isStopped (const std::atomic<bool>* stop) { return stop != nullptr && stop->load(); }

    // Asks the service for the download address of the entry's blob. A status outside 200 to 299,
    // an answer that is no JSON object or a missing "url" gives an empty string, which
    // fetchPackage counts as failure.
    juce::String streamUrl (zb::net::AuthManager& auth, const SyncEntry& entry, std::atomic<bool>* stop)
    {
        zb::net::ApiCall call;
        call.method = "POST";
        call.path = "/api/library/stream-url";
        auto* body = new juce::DynamicObject();
        body->setProperty ("blobHash", entry.blobHash);
        body->setProperty ("kind", "doc");
        call.body = juce::var (body);
        call.timeoutMs = 60000;
        const auto response = zb::net::callApi (auth, call, {}, stop);
        if (response.status < 200 || response.status > 299)
            return {};
        const auto answer = zb::net::parseForeignJson (response.body);
        return answer.getDynamicObject() != nullptr ? answer.getProperty ("url", {}).toString() : juce::String();
    }

    bool isGoodPackage (const juce::File& file, const SyncEntry& entry)
    {
        // The size is checked before loading, so an oversized file is never read into memory;
        // exactly maxPackageBytes still passes.
        if (! file.existsAsFile() || file.getSize() > maxPackageBytes)
            return false;
        juce::MemoryBlock bytes;
        // The manifest must carry the id the listing promised, or one plug-in's package would be
        // filed under another's id.
        return file.loadFileAsData (bytes) && packageManifestId (bytes) == entry.plugin_id;
    }

    // What the next sync compares: planPluginSync matches "blob" with the listing and finds the
    // file on disk from this entry.
    juce::var stateEntry (const SyncEntry& entry, const juce::String& fileName)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("file", fileName);
        o->setProperty ("blob", entry.blobHash);
        o->setProperty ("version", entry.version);
        o->setProperty ("name", entry.name);
        return juce::var (o);
    }

    /** Downloads, checks and moves one package into place; true when the state now names it. */
    bool fetchPackage (zb::net::AuthManager& auth, const juce::File& folder, const SyncEntry& entry, juce::var& state, bool& wasKnown, std::atomic<bool>* stop)
    {
        const auto url = streamUrl (auth, entry, stop);
        if (url.isEmpty())
            return false;

        // Downloading under a temporary name in the same folder leaves the installed package
        // untouched until the new one has passed every check.
        const auto temporary = folder.getChildFile (temporaryDownloadName (entry.plugin_id));
        juce::String error;
        const bool arrived = sizedDownload (auth, url, temporary, {}, stop, error);
        const auto fileName = pluginFileName (entry);
        const auto target = folder.getChildFile (fileName);
        // A name made from service text is used only when it cannot leave the folder or name a device.
        if (! arrived || ! isSafePackageFileName (fileName) || target.getParentDirectory() != folder || ! isGoodPackage (temporary, entry)
            || ! temporary.moveFileTo (target))
        {
            temporary.deleteFile();
            return false;
        }

        // A new version may get a new file name, so the old file goes, but only after the move
        // succeeded. The paths are compared without case: where the file system ignores case,
        // "Synth" and "synth" are one file, and deleting the old name would delete the package
        // just installed.
        const auto old = state.getProperty (entry.plugin_id, {});
        const auto oldFile = syncStateFile (folder, old);
        if (oldFile != juce::File() && ! oldFile.getFullPathName().equalsIgnoreCase (target.getFullPathName()))
            oldFile.deleteFile();
        // Tells syncPlugins whether to count this package as updated or added; it must be read
        // before the entry is replaced below.
        wasKnown = old.getDynamicObject() != nullptr;
        state.getDynamicObject()->setProperty (entry.plugin_id, stateEntry (entry, fileName));
        return true;
    }
} // namespace

// Unpacks the bytes in memory and reads the manifest. An exception from unpacking becomes an empty
// id, which matches no entry because readListingEntries skips items without a plugin_id.
juce::String packageManifestId (const juce::MemoryBlock& bytes)
{
    try
    {
        const auto files = zb::readPackage (bytes.getData(), bytes.getSize());
        const auto found = files.find ("manifest.json");
        if (found == files.end())
            return {};
        const auto& manifest = found->second;
        const auto parsed = zb::net::parseForeignJson (zb::net::decodeForeignText (manifest.data(), manifest.size()));
        return parsed.getDynamicObject() != nullptr ? parsed.getProperty ("id", {}).toString() : juce::String();
    }
    catch (const std::exception&)
    {
        return {};
    }
}

std::vector<SyncEntry> readListingEntries (const juce::Array<juce::var>& items)
{
    std::map<juce::String, SyncEntry> newest; // ordered by id, character by character
    for (const auto& item : items)
    {
        const auto meta = itemMetadata (item);
        SyncEntry e;
        e.plugin_id = memberText (meta, "plugin_id");
        e.version = memberText (meta, "version");
        e.name = memberText (meta, "name");
        e.kind = memberText (meta, "kind");
        e.hash = memberText (meta, "hash");
        e.blobHash = memberText (item, "blobHash");
        e.id = memberText (item, "id");
        // Without an id there is nothing to file the package under, and without a blob hash
        // nothing to download.
        if (e.plugin_id.isEmpty() || e.blobHash.isEmpty())
            continue;
        if (e.name.isEmpty())
            e.name = e.plugin_id;
        // Only a strictly higher version replaces the kept one, so of two items with equal
        // versions the first listed stays.
        auto found = newest.find (e.plugin_id);
        if (found == newest.end())
            newest.emplace (e.plugin_id, e);
        else if (parseVersion (e.version) > parseVersion (found->second.version))
            found->second = e;
    }
    std::vector<SyncEntry> entries;
    for (auto& [id, e] : newest)
        entries.push_back (std::move (e));
    return entries;
}

// Compares listing, state and disk without changing any of them. If the listing holds ids a and b,
// and the state holds a with the same blob and its file present, b with another blob, and c, the
// plan has upToDate 1, fetches b and removes c.
PluginSyncPlan planPluginSync (const std::vector<SyncEntry>& entries, const juce::var& state, const juce::File& folder)
{
    PluginSyncPlan plan;
    juce::StringArray listed;
    for (const auto& e : entries)
    {
        listed.add (e.plugin_id);
        const auto known = state.getProperty (e.plugin_id, {});
        const auto file = syncStateFile (folder, known);
        // The blob hash decides, not the version, so changed content under an unchanged version is
        // fetched again. So is a package whose file was deleted from the folder.
        if (known.getDynamicObject() != nullptr && known.getProperty ("blob", {}).toString() == e.blobHash && file != juce::File() && file.existsAsFile())
            ++plan.upToDate;
        else
            plan.toFetch.push_back (e);
    }
    if (auto* members = state.getDynamicObject())
        for (const auto& member : members->getProperties())
            if (! listed.contains (member.name.toString()))
                plan.toRemove.add (member.name.toString());
    return plan;
}

SyncReport syncPlugins (const juce::File& folder, std::atomic<bool>* stop)
{
    return syncPlugins (zb::net::AuthManager::instance(), folder, stop, PluginSyncOptions {});
}

SyncReport syncPlugins (zb::net::AuthManager& auth, const juce::File& folder, std::atomic<bool>* stop, const PluginSyncOptions& options)
{
    SyncReport report;
    juce::NamedValueSet query;
    query.set ("tag", "zb_plugin");
    // Listed before the lock is taken, so other processes aren't held up while this one waits for
    // the listing.
    const auto listing = listLibrary (auth, query, maxFullPages, stop);

    switch (listing.end)
    {
        // A cancelled sync returns an empty report without an error, as stopping is no failure.
        case LibraryListing::End::cancelled:
            return report;
        case LibraryListing::End::failed:
            if (listing.status == 401)
            {
                // A 401 while signed in is an error to show; in any other state it just means the
                // user has to sign in.
                if (auth.getState() == zb::net::AuthState::signedIn)
                    report.error = "Zembroline didn't accept your sign-in. Sign out and sign in again.";
                else
                    report.signedOut = true;
            }
            else if (listing.unreadable)
                report.error = "Zembroline sent a plugin list this plugin couldn't read.";
            else if (listing.status == 0)
                report.error = "Couldn't reach Zembroline. Your plugins will sync when you're online.";
            else
                report.error = "Couldn't list your plugins (" + juce::String (listing.status) + ").";
            return report;
        case LibraryListing::End::complete:
        // A capped listing is still good for fetching; only the removals below need a complete
        // one.
        case LibraryListing::End::capped:
            break;
    }

    // Held until the function returns, so reading the state, changing the folder and writing the
    // state happen as one step for other processes using this lock.
    LibraryLock lock (options.lockName);
    switch (lock.enter (options.lockWaitMs, stop))
    {
        case LibraryLock::Outcome::stopped:
            return report;
        case LibraryLock::Outcome::busy:
            report.error = "Another Zembroline plugin is syncing your plugins.";
            return report;
        case LibraryLock::Outcome::entered:
            break;
    }

    if (! folder.createDirectory())
    {
        report.error = "Couldn't create the Plugins folder.";
        return report;
    }
    // Read only once the lock is held: another process may have changed the state during the wait,
    // and a plan made from older state could repeat its downloads.
    auto state = readSyncState (folder);
    const auto plan = planPluginSync (readListingEntries (listing.items), state, folder);
    report.unchanged = plan.upToDate;

    for (const auto& entry : plan.toFetch)
    {
        // Leaves the loop rather than the function, so packages already moved into place still
        // reach writeSyncState.
        if (isStopped (stop))
            break;
        bool wasKnown = false;
        if (fetchPackage (auth, folder, entry, state, wasKnown, stop))
            ++(wasKnown ? report.updated : report.added);
        else if (! isStopped (stop)) // a download the stop cut short is no failure of the package
            ++report.failed;
    }

    // Ids past a capped listing were not listed, so they are not known to be gone.
    if (! isStopped (stop) && listing.end == LibraryListing::End::complete)
    {
        for (const auto& id : plan.toRemove)
        {
            // An id whose file is already gone still loses its state entry and counts as removed.
            const auto file = syncStateFile (folder, state.getProperty (id, {}));
            if (file.existsAsFile())
                file.deleteFile();
            state.getDynamicObject()->removeProperty (id);
            ++report.removed;
        }
    }

    // Runs after a stop as well; without it, files installed in this run would be missing from the
    // state and fetched again next time.
    if (! writeSyncState (folder, state) && report.error.isEmpty())
        report.error = "Couldn't record the plugin sync in the Plugins folder.";
    return report;
}

} // namespace zbhost
