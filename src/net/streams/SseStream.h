#pragma once

#include "net/http/HttpRequest.h"

#include <atomic>
#include <functional>
#include <memory>

namespace zb::net
{
class HttpConnection;

/** One server-sent event stream, read on a thread of its own named "Zembroline SSE".
    Single use: one connection, no reconnection. A quiet 2xx stream stays open as long as the
    server keeps it: the request's time-out bounds the connection, the wait for the answer's
    headers and every silence in an error answer's body.

    Both callbacks run on the stream's thread and must not block for long. */
class SseStream : private juce::Thread
{
public:
    /** Event name and data of each complete event; "keepalive" and "" for a comment line. */
    using EventCallback = std::function<void (const juce::String& event, const juce::String& data)>;

    /** Called once when the stream ends: the 2xx status and "" when the server closed it;
        0 and "cancelled" after close(); 0 and noConnection when no answer arrived; 0 and
        errors::interrupted when the connection dropped mid-stream; the status and the
        answer's body for any other status, or the status and errors::timedOut when that
        body stalled; 0 and errors::tooLarge when a line or an event passed the parser's caps,
        the status and errors::tooLarge when an error body passed maxErrorBodyBytes. */
    using EndCallback = std::function<void (int status, const juce::String& error)>;

    /** Uses the request's url, headers and timeoutMs. Does not start the thread. */
    SseStream (HttpRequest request, EventCallback onEvent, EndCallback onEnd);

    /** Closes the stream and waits for its thread, so the object is never freed while the
        thread can still use it. Never call it from inside a callback. */
    ~SseStream() override;

    /** Starts the thread. Call once. */
    void start();

    /** Asks the thread to end and cancels a connect or read in progress. Any thread, any
        number of times, also before start(); does not wait. */
    void close();

    /** Longest error body kept for the end report; it travels to the page whole. */
    static constexpr size_t maxErrorBodyBytes = 1024 * 1024;

    /** The end text when no answer arrived. */
    static constexpr const char* noConnection = "Couldn't reach Zembroline.";

private:
    void run() override;
    void end (int status, const juce::String& error);

    HttpRequest request;
    EventCallback onEvent;
    EndCallback onEnd;

    juce::CriticalSection lock; // guards connection against replacement, cancel and deletion
    std::unique_ptr<HttpConnection> connection;
    std::atomic<bool> closed { false };

    JUCE_DECLARE_NON_COPYABLE (SseStream)
};

} // namespace zb::net
