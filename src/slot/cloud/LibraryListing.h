#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace zb::net
{
class AuthManager;
}

namespace zbhost
{
/** How a paged listing of the cloud library ended. */
struct LibraryListing
{
    enum class End
    {
        complete, // an empty or short page: every item was listed
        capped, // the page limit was reached: items beyond it were not listed
        cancelled,
        failed // status outside 2xx (status), or a page this plug-in can't read (unreadable)
    };

    End end = End::complete;
    int status = 0;
    bool unreadable = false;

    /** Every item of every page, in listing order. */
    juce::Array<juce::var> items;
};

/** Pages through "/api/library" 100 items at a time with the cursor of each page's last item,
    stopping after maxFullPages full pages. The first query members (tag) come from baseQuery.
    Only an explicit empty "items" array, or a page shorter than 100, ends the listing; an
    answer without the array, or a full page whose last item gives no cursor, is a failure,
    so a broken answer never reads as "nothing more". Blocks: worker threads only. */
LibraryListing listLibrary (zb::net::AuthManager& auth, const juce::NamedValueSet& baseQuery, int maxFullPages, std::atomic<bool>* stop);

} // namespace zbhost
