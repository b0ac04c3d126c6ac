#include "net/downloads/DownloadWire.h"
#include "net/downloads/Downloads.h"

namespace zb::net
{
namespace
{
    /** Keeps the status and headers; never reads a body (a server that ignores the range
        would otherwise send the whole file). */
    struct HeadersOnly final : TransportSink
    {
        bool responseStarted (int statusReceived, const juce::StringPairArray& headersReceived) override
        {
            status = statusReceived;
            headers = headersReceived;
            return false;
        }

        bool bodyReceived (const void*, size_t) override { return false; }

        int status = 0;
        juce::StringPairArray headers { true };
    };
} // namespace

juce::int64 probeContentLength (const juce::URL& url, const std::atomic<bool>* cancelFlag)
{
    if (downloadWire::isCancelled (cancelFlag))
        return -1;

    auto request = downloadWire::makeRequest (url, "0-0", 15000, cancelFlag);
    HeadersOnly sink;
    HttpConnection::create()->perform (request, sink);

    if (sink.status != 206)
        return -1;

    auto range = sink.headers["Content-Range"];
    auto total = (range.containsChar ('/') ? range.fromLastOccurrenceOf ("/", false, false) : range).trim().getLargeIntValue();
    return total > 0 ? total : -1;
}

} // namespace zb::net
