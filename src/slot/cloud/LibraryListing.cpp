/*
 * Collects the library's items by requesting page after page, each starting after the last item of
 * the one before. Every way out of the loop returns the same listing object, so items gathered
 * before a cancellation, failure or cap stay in it, and callers must look at its end value before
 * treating it as the whole library.
 */
#include "slot/cloud/LibraryListing.h"

#include "net/api/ApiClient.h"
#include "net/text/ForeignJson.h"

namespace zbhost
{
namespace
{
    constexpr int pageLimit = 100;
} // namespace

LibraryListing listLibrary (zb::net::AuthManager& auth, const juce::NamedValueSet& baseQuery, int maxFullPages, std::atomic<bool>* stop)
{
    LibraryListing listing;
    juce::String afterCreatedAt, afterId;
    int fullPages = 0;

    for (;;)
    {
        if (stop != nullptr && stop->load())
        {
            listing.end = LibraryListing::End::cancelled;
            return listing;
        }

        auto* query = new juce::DynamicObject();
        // Copied first, so the page size and cursor set below win over members of the same name.
        for (const auto& member : baseQuery)
            query->setProperty (member.name, member.value);
        query->setProperty ("pageLimit", pageLimit);
        if (afterId.isNotEmpty())
        {
            query->setProperty ("afterCreatedAt", afterCreatedAt);
            query->setProperty ("afterId", afterId);
        }

        zb::net::ApiCall call;
        call.method = "GET";
        call.path = "/api/library";
        call.query = juce::var (query);
        call.timeoutMs = 60000;
        const auto response = zb::net::callApi (auth, call, {}, stop);

        // Checked again before the status is read, so a call cut short by the stop flag counts as
        // cancelled, not failed.
        if (stop != nullptr && stop->load())
        {
            listing.end = LibraryListing::End::cancelled;
            return listing;
        }
        listing.status = response.status;
        if (response.status < 200 || response.status > 299)
        {
            listing.end = LibraryListing::End::failed;
            return listing;
        }

        const auto body = zb::net::parseForeignJson (response.body);
        // The pointer refers into body, which has to outlive its use.
        const auto* page = body.getDynamicObject() != nullptr ? body.getProperty ("items", {}).getArray() : nullptr;
        if (page == nullptr)
        {
            listing.end = LibraryListing::End::failed;
            listing.unreadable = true;
            return listing;
        }
        if (page->isEmpty())
            return listing;

        listing.items.addArray (*page);
        // With pages of 100, 100 and 37 items the third ends the listing as complete, with 237
        // items.
        if (page->size() < pageLimit)
            return listing;

        const auto& last = page->getReference (page->size() - 1);
        const auto nextId = last.getProperty ("id", {}).toString();
        const auto nextCreatedAt = last.getProperty ("createdAt", {}).toString();
        // Without a new cursor the next request would list the same page again.
        if (nextId.isEmpty() || (nextId == afterId && nextCreatedAt == afterCreatedAt))
        {
            listing.end = LibraryListing::End::failed;
            listing.unreadable = true;
            return listing;
        }
        afterId = nextId;
        afterCreatedAt = nextCreatedAt;

        // With a limit of 50 the listing stops at 5000 items. It ends as capped even when exactly
        // 5000 exist, since no further page is requested to find out.
        if (++fullPages >= maxFullPages)
        {
            listing.end = LibraryListing::End::capped;
            return listing;
        }
    }
}

} // namespace zbhost
