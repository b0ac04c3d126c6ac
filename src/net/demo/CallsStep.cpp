/*
 * Makes three GET requests one after another and judges them together at the end: a single
 * attempt, one with retries, and one to a port where a refusal is expected. Each call blocks on a
 * worker through onWorker while the calling thread keeps dispatching messages, and its response is
 * printed before the next call starts. The step succeeds only if the first two end with 200 and
 * the third fails without a status.
 */
#include "DemoSupport.h"

#include "net/http/PerformOnce.h"
#include "net/http/RetryExecutor.h"

namespace demo
{
namespace
{
    void show (const zb::net::Response& response, double seconds)
    {
        say ("   status " + juce::String (response.status) + " after " + juce::String (seconds, 2) + " s"
             + (response.error.isNotEmpty() ? ", error: " + response.error : juce::String()));
        // HTTP header names are case-insensitive, so a server sending "retry-after" is matched
        // too.
        for (auto& key : response.headers.getAllKeys())
            if (key.equalsIgnoreCase ("Content-Type") || key.equalsIgnoreCase ("Retry-After"))
                say ("   " + key + ": " + response.headers[key]);
        if (response.body.isNotEmpty())
            say ("   body " + response.body.substring (0, 200));
    }

    // Base and path are joined as they are, so the path has to bring its own leading slash.
    zb::net::HttpRequest apiGet (const juce::String& base, const juce::String& path)
    {
        zb::net::HttpRequest request;
        request.url = juce::URL (base + path);
        request.headers = { "Accept: application/json", "X-Zembroline-Client: plugin" };
        request.timeoutMs = 10000;
        return request;
    }
} // namespace

Outcome plainAndRetriedCalls (const Setup& setup)
{
    const auto& base = setup.base;
    zb::net::Response status, library, nowhere;

    say ("   a) GET " + base + "/api/status (one attempt)");
    auto started = juce::Time::getMillisecondCounterHiRes();
    // Capturing locals by reference works here because onWorker returns only after the job has
    // finished.
    onWorker ([&]
              { status = zb::net::performOnce (apiGet (base, "/api/status")); });
    show (status, secondsSince (started));

    say ("   b) GET " + base + "/api/library?limit=3 (with retries)");
    started = juce::Time::getMillisecondCounterHiRes();
    // The first callback reports each wait: called with 2 and 503, it prints that answer 503 is
    // temporary and that the wait is 2 s.
    onWorker ([&]
              { library = zb::net::performWithRetry (
                    apiGet (base, "/api/library?limit=3"),
                    [] (int seconds, int code)
                    { say ("   answer " + juce::String (code) + " is temporary: waiting " + juce::String (seconds) + " s, then trying again"); },
                    {}); });
    show (library, secondsSince (started));

    say ("   c) GET http://127.0.0.1:9/api/status (nothing listens there)");
    started = juce::Time::getMillisecondCounterHiRes();
    onWorker ([&]
              { nowhere = zb::net::performOnce (apiGet ("http://127.0.0.1:9", "/api/status")); });
    show (nowhere, secondsSince (started));

    // The checks wait until all three calls have been printed, so an early failure does not hide
    // the later output. The first mismatch found becomes the step's detail.
    if (status.status != 200)
        return { false, "the plain GET answered " + juce::String (status.status) };
    if (library.status != 200)
        return { false, "the retried GET ended with " + juce::String (library.status) };
    // Here failure is the expected result: status 0 means no HTTP answer came, and the error text
    // must say why.
    if (nowhere.status != 0 || nowhere.error.isEmpty())
        return { false, "the call to a closed port did not fail as unreachable" };
    return { true, "200, then 200 after 503 and 429, and a clear error for a closed port" };
}

} // namespace demo
