/*
 * Brings the index in line with the cloud library in three steps: list, upsert, prune. A listing
 * that failed or was cancelled returns before any row is touched, so the index keeps what it had.
 * The upsert runs first and its failure ends the sync, so nothing is deleted on the strength of a
 * batch that was not stored.
 */
#include "slot/cloud/LibraryListing.h"
#include "slot/index/AudioIndex.h"
#include "slot/index/LibraryItemMapping.h"

#include "net/auth/AuthManager.h"

namespace zbhost
{
namespace
{
    constexpr int maxFullPages = 50; // 5000 items
} // namespace

juce::String AudioIndex::syncFromServer (std::atomic<bool>* cancel)
{
    return syncFromServer (zb::net::AuthManager::instance(), cancel);
}

juce::String AudioIndex::syncFromServer (zb::net::AuthManager& auth, std::atomic<bool>* cancel)
{
    if (! isOpen())
        return "The audio index could not be opened.";

    const auto listing = listLibrary (auth, {}, maxFullPages, cancel);
    switch (listing.end)
    {
        case LibraryListing::End::cancelled:
            return {};
        case LibraryListing::End::failed:
            // An unreadable listing gets its own sentence whatever its status; only then does
            // status 0 read as offline, which leaves codes such as 503 to the last line.
            if (listing.unreadable)
                return "Zembroline sent an audio list this plugin couldn't read.";
            if (listing.status == 0)
                return "Offline: showing the audio already on this computer.";
            return "Couldn't list your audio (" + juce::String (listing.status) + ").";
        case LibraryListing::End::complete:
        case LibraryListing::End::capped:
            break;
    }

    std::vector<AudioRecord> batch;
    std::vector<juce::String> seen;
    batch.reserve ((size_t) listing.items.size());
    seen.reserve ((size_t) listing.items.size());
    for (const auto& item : listing.items)
    {
        AudioRecord record;
        if (mapLibraryItem (item, record))
        {
            // The id is copied before the record is moved from; the other way round, seen could
            // collect emptied texts.
            seen.push_back (record.id);
            batch.push_back (std::move (record));
        }
    }

    if (auto problem = upsert (batch); problem.isNotEmpty())
        return problem;
    // Rows beyond a capped listing were not listed, so they are not known to be gone.
    if (listing.end == LibraryListing::End::complete)
        return pruneUnseen (seen);
    return {};
}

} // namespace zbhost
