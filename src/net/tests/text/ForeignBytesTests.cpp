/*
 * Sends bytes that are not valid UTF-8 through the real network path and checks that each place
 * they can surface, namely event data, a stream's error body, a header value and a plain answer's
 * body, shows exactly one U+FFFD. Stream cases go through SseStream and a StreamReport, the others
 * through a blocking performOnce call. Both get their bytes from one table, and the server is
 * reset before each case.
 */
#include <net/http/PerformOnce.h>
#include <net/streams/SseStream.h>

#include <Standin.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace zb::net
{
namespace
{
    using test::Answer;

    const juce::String replacement = juce::String::charToString (0xFFFD);

    // strlen stops at the first NUL, so a table entry cannot contain one. The terminator is not
    // sent.
    juce::MemoryBlock bytesOf (const char* text) { return { text, strlen (text) }; }

    /** What an event stream reported, from its own thread. */
    struct StreamReport
    {
        std::mutex lock;
        std::condition_variable changed;
        juce::StringArray data;
        juce::String error;
        bool ended = false;

        // Blocks until the stream ends or 10 s pass. Use a fresh report for each call, since ended
        // and data are not cleared. The stream is local, so its thread is finished on return and
        // the caller may read the fields without the lock.
        bool run (const juce::String& url)
        {
            HttpRequest request;
            request.url = juce::URL (url);
            request.timeoutMs = 5000;
            SseStream stream (
                std::move (request),
                [this] (const juce::String&, const juce::String& d)
                {
                    std::lock_guard<std::mutex> l (lock);
                    data.add (d);
                },
                [this] (int, const juce::String& e)
                {
                    std::lock_guard<std::mutex> l (lock);
                    error = e;
                    ended = true;
                    changed.notify_all();
                });
            stream.start();

            // Declared after the stream, so it is released before the stream's destructor waits
            // for its thread. The other way round, a callback still waiting for the mutex after a
            // time-out would deadlock with the destructor.
            std::unique_lock<std::mutex> l (lock);
            return changed.wait_for (l, std::chrono::seconds (10), [this]
                                     { return ended; });
        }
    };

    enum class Where
    {
        eventData,
        streamErrorBody,
        headerValue,
        body
    };

    struct ForeignCase
    {
        const char* what;
        Where where;
        // For a header value this is the whole raw answer, status line included; otherwise only
        // the body.
        const char* wire;
    };

    // Each of these bytes, last in its run, once made JUCE read past the end of the copy.
    const ForeignCase foreignCases[] = {
        { "event data ending in a lead byte", Where::eventData, "data:\xC9\n\n" },
        { "event data of one lead byte among blanks", Where::eventData, "data:   \xCD\n\n" },
        { "a stream's error body", Where::streamErrorBody, "\xC9" },
        { "a header value", Where::headerValue, "HTTP/1.1 200 OK\r\nX-Odd: \xF9\r\nContent-Length: 2\r\n\r\nok" },
        { "an answer's body", Where::body, "\xC9" },
    };

    TEST (ForeignBytes, becomeU_FFFDAndNeverMoreThanWasSent)
    {
        auto& standin = test::Standin::sharedRunning();

        for (auto& c : foreignCases)
        {
            standin.reset();
            const auto wire = bytesOf (c.wire);

            switch (c.where)
            {
                case Where::eventData:
                case Where::streamErrorBody:
                {
                    // The status alone decides where the bytes end up: 200 sends them through the
                    // event parser, 401 makes them the error text.
                    const bool event = c.where == Where::eventData;
                    standin.script ("GET", "/api/events/foreign", { std::move (Answer (event ? 200 : 401).header ("Content-Type", "text/event-stream").bodyBytes (wire)) });

                    StreamReport report;
                    ASSERT_TRUE (report.run (standin.url ("/api/events/foreign"))) << c.what;
                    // Joining with "|" also catches surplus events: two would give a text with a
                    // bar in it, not a lone U+FFFD.
                    if (event)
                        EXPECT_EQ (report.data.joinIntoString ("|"), replacement) << c.what;
                    else
                        EXPECT_EQ (report.error, replacement) << c.what;
                    break;
                }

                case Where::headerValue:
                case Where::body:
                {
                    const bool header = c.where == Where::headerValue;
                    standin.script ("GET", "/api/foreign", { header ? std::move (Answer().rawBytes (wire)) : std::move (Answer (200).bodyBytes (wire)) });

                    HttpRequest request;
                    request.url = juce::URL (standin.url ("/api/foreign"));
                    const auto response = performOnce (request);
                    ASSERT_EQ (response.status, 200) << c.what;
                    if (header)
                        EXPECT_EQ (response.headers["X-Odd"], replacement) << c.what;
                    else
                        EXPECT_EQ (response.body, replacement) << c.what;
                    break;
                }
            }
        }
    }

} // namespace
} // namespace zb::net
