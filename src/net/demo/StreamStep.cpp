/*
 * Opens one server-sent event stream, prints its events as they arrive and blocks the caller until
 * the stream ends or 15 seconds pass. The stream's two callbacks fill the local counters under a
 * mutex, and the end callback wakes the waiting function. Success needs a 2xx status, no error
 * text and "done" as the last event.
 */
#include "DemoSupport.h"

#include "net/streams/SseStream.h"

#include <condition_variable>
#include <mutex>

namespace demo
{
Outcome eventStream (const Setup& setup)
{
    zb::net::HttpRequest request;
    request.url = juce::URL (setup.base + "/api/events/" + setup.streamName);
    request.headers = { "Accept: text/event-stream", "X-Zembroline-Client: plugin" };
    request.timeoutMs = 10000;
    say ("   GET " + request.url.toString (true));

    std::mutex lock;
    std::condition_variable ended;
    bool over = false;
    int endStatus = -1, events = 0;
    juce::String endError, lastEvent;
    const auto started = juce::Time::getMillisecondCounterHiRes();

    {
        zb::net::SseStream stream (
            request,
            [&] (const juce::String& event, const juce::String& data)
            {
                say ("   " + juce::String (secondsSince (started), 2) + " s  event \"" + event + "\"" + (data.isNotEmpty() ? ": " + data : juce::String()));
                std::lock_guard<std::mutex> guard (lock);
                ++events;
                lastEvent = event;
            },
            [&] (int status, const juce::String& error)
            {
                std::lock_guard<std::mutex> guard (lock);
                endStatus = status;
                endError = error;
                over = true;
                ended.notify_all();
            });
        stream.start();

        // Declared after the stream, so it is destroyed first: the mutex is free again before the
        // stream's destructor runs, and a callback still in progress can't be blocked by it. The
        // wait also releases the mutex while it sleeps. The predicate covers an end that came
        // before the wait began.
        std::unique_lock<std::mutex> guard (lock);
        ended.wait_for (guard, std::chrono::seconds (15), [&]
                        { return over; });
    } // the stream closes here if it has not ended

    if (! over)
        return { false, "the stream did not end within 15 s" };

    say ("   the stream ended after " + juce::String (events) + " events: status " + juce::String (endStatus)
         + (endError.isEmpty() ? ", closed by the service" : ", error: " + endError));

    if (endStatus < 200 || endStatus > 299 || endError.isNotEmpty())
        return { false, "the stream ended with " + juce::String (endStatus) + " " + endError };
    // A clean close is not enough, since the service could stop halfway; with no events at all
    // lastEvent is empty and fails here too.
    if (lastEvent != "done")
        return { false, "the stream ended before its \"done\" event" };
    return { true, juce::String (events) + " events, then a clean end" };
}

} // namespace demo
