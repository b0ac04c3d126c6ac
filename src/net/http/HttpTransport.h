#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <vector>

namespace zb::net
{
/** One piece of a request body: bytes in memory, or the whole content of a file (read while
    sending, so uploads of large files are never held in memory). */
struct BodyPiece
{
    juce::MemoryBlock bytes;
    juce::File file;
};

/** What the transport sends. Everything the service layer sends over HTTP goes through here. */
struct TransportRequest
{
    /** Method sent on the request line, unchanged. */
    juce::String method { "GET" };

    /** Absolute http:// or https:// URL, query included. */
    juce::String url;

    /** Header lines ("Name: value") sent in this order after Host. Nothing else is added except
        Content-Length when a body is sent. */
    juce::StringArray headers;

    /** When true the body is sent (even when empty, as Content-Length: 0). */
    bool sendBody = false;
    std::vector<BodyPiece> body;

    /** Longest time to establish the connection (TCP and TLS). */
    int connectTimeoutMs = 30000;

    /** Longest silence between the connection (or the last byte sent) and the end of the
        response headers; 0 means none. */
    int responseTimeoutMs = 30000;

    /** Longest silence while the body arrives; 0 means none. */
    int idleTimeoutMs = 30000;

    /** When 0 or more, the silence allowed in the body of a final 2xx answer instead of
        idleTimeoutMs (0: none). An event stream stays quiet between events, while an error
        body that stalls still times out. -1: idleTimeoutMs applies to every body. */
    int successIdleTimeoutMs = -1;

    /** Longest whole exchange; 0 means none. */
    int totalTimeoutMs = 0;

    /** Redirects followed (301, 302, 303, 307, 308). A further redirect is delivered as the
        final response. Authorization never travels to another origin. */
    int maxRedirects = 5;

    /** More body bytes than this fail the transfer as tooLarge; -1 means no cap. */
    juce::int64 maxBodyBytes = -1;

    /** Caller-owned flag polled during the transfer (at least every 25 ms). May be null. */
    const std::atomic<bool>* cancelFlag = nullptr;
};

/** Receives the final response as it arrives. Called on the thread running the transfer. */
class TransportSink
{
public:
    virtual ~TransportSink() = default;

    /** Once, when the final response's status and headers are known. Return false to stop. */
    virtual bool responseStarted (int status, const juce::StringPairArray& headers)
    {
        juce::ignoreUnused (status, headers);
        return true;
    }

    /** For every piece of the body, in order. Return false to stop. */
    virtual bool bodyReceived (const void* data, size_t size) = 0;
};

/** How a transfer ended. */
enum class TransferOutcome
{
    completed, ///< the whole response arrived
    noResponse, ///< nothing answered: no connection, TLS refused, dropped or silent before the status
    cancelled, ///< cancel() or the cancel flag
    stopped, ///< the sink returned false
    timedOut, ///< a time-out struck after the response began
    interrupted, ///< the connection dropped before the whole body arrived
    tooLarge, ///< the body exceeded maxBodyBytes
    uploadFailed ///< a body file couldn't be read
};

struct TransferResult
{
    TransferOutcome outcome = TransferOutcome::noResponse;

    /** Status of the final response; 0 when none arrived. */
    int status = 0;

    /** Every header of the final response; names compare without regard to case. */
    juce::StringPairArray headers { true };

    /** Body bytes handed to the sink. */
    juce::int64 bodyBytes = 0;

    /** The URL of the final response (after redirects). */
    juce::String finalUrl;

    /** A technical description of a failure, for logs; never holds header values. */
    juce::String detail;
};

/** One HTTP exchange on its own connection. The seam under every request, event stream and
    download; the product's implementation is libcurl. TLS certificates are always verified;
    a CA file named by SSL_CERT_FILE is trusted in addition to the system's.

    At process exit, before the TLS library's own exit handler, every running transfer is
    cancelled and waited for (about a second at most); transfers started after that end at
    once as cancelled. */
class HttpConnection
{
public:
    virtual ~HttpConnection() = default;

    /** Runs the exchange, handing the final response to the sink. Blocks: worker threads only.
        Call at most once per connection. */
    virtual TransferResult perform (const TransportRequest& request, TransportSink& sink) = 0;

    /** Any thread, any time, any number of times, also before perform: makes perform return
        promptly with TransferOutcome::cancelled. */
    virtual void cancel() = 0;

    /** True once cancel() was called. */
    virtual bool isCancelled() const = 0;

    /** A new connection of the platform's transport. */
    static std::unique_ptr<HttpConnection> create();
};

/** A short text for an outcome, for logs and test output. */
const char* describe (TransferOutcome outcome);

} // namespace zb::net
