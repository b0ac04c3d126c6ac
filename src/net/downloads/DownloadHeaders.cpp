/*
 * Holds what the download functions share: the request headers, the GET built from them, the split
 * of a file into parts and a wait that a cancel can cut short. makeRequest puts the header block
 * and an optional range into a request, and partSize relies on partCount, so both must be given
 * the same file size.
 */
#include "net/auth/AuthConfig.h"
#include "net/downloads/DownloadWire.h"
#include "net/downloads/Downloads.h"
#include "net/http/HttpRequest.h"

namespace zb::net
{
juce::String downloadErrors::failedWithStatus (int status)
{
    return "Download failed (" + juce::String (status) + ")";
}

juce::String downloadHeaders (const juce::URL& url)
{
    // The process-wide sign-in manager is built from this same configuration; reading it here
    // spares every download from starting the manager and its credential store.
    return downloadHeaders (url, AuthConfig::fromEnvironment().apiBase);
}

// The URL is compared without its query and ignoring case. An empty base never adds the Referer
// line.
juce::String downloadHeaders (const juce::URL& url, const juce::String& apiBase)
{
    juce::String block = "User-Agent: " + userAgent();

    // The library's stream endpoint checks where a request comes from; other hosts are told nothing.
    if (apiBase.isNotEmpty() && url.toString (false).startsWithIgnoreCase (apiBase + "/api/library/stream/"))
        block << "\r\nReferer: " << apiBase << "/";

    return block;
}

// The division rounds down before clamping: 5.5 MiB gives 5 parts, 1 byte gives 2 and 20 MiB gives
// 8.
int downloadLimits::partCount (juce::int64 size)
{
    return (int) juce::jlimit ((juce::int64) 2, (juce::int64) 8, size / 1048576);
}

// Rounds up, as rounding down could leave the last bytes outside every part. For 5000001 bytes in
// 4 parts this gives 1250001, and the last part holds 1249998.
juce::int64 downloadLimits::partSize (juce::int64 size)
{
    auto parts = (juce::int64) partCount (size);
    return (size + parts - 1) / parts;
}

namespace downloadWire
{
    TransportRequest makeRequest (const juce::URL& url, const juce::String& range, int timeoutMs, const std::atomic<bool>* cancelFlag)
    {
        TransportRequest request;
        request.method = "GET";
        request.url = url.toString (true);
        request.headers.addLines (downloadHeaders (url));
        if (range.isNotEmpty())
            request.headers.add ("Range: bytes=" + range);
        request.connectTimeoutMs = timeoutMs;
        request.responseTimeoutMs = timeoutMs;
        request.idleTimeoutMs = timeoutMs;
        request.cancelFlag = cancelFlag;
        return request;
    }

    bool waitUnlessCancelled (int milliseconds, const std::atomic<bool>* cancelFlag)
    {
        auto until = juce::Time::getMillisecondCounterHiRes() + milliseconds;
        for (;;)
        {
            // Tested before the time left, so a cancel wins even when the wait is already over.
            if (isCancelled (cancelFlag))
                return false;
            auto left = until - juce::Time::getMillisecondCounterHiRes();
            if (left <= 0)
                return true;
            juce::Thread::sleep ((int) juce::jmin (20.0, left));
        }
    }
} // namespace downloadWire

} // namespace zb::net
