#include "StandinFixture.h"

#include <net/http/Response.h>
#include <net/streams/SseParser.h>
#include <net/streams/SseStream.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace zb::net
{
namespace
{
    using testing::nowMs;

    /** Collects what a stream reports, from the stream's own thread. */
    struct Recorder
    {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<std::pair<juce::String, juce::String>> events;
        // A count rather than a flag, so that a second end would show. The status starts at -1
        // because 0 is a real result: dropped, cancelled and unreachable streams report it.
        int ends = 0, status = -1;
        juce::String error;
        juce::StringArray threadNames;

        // The callback keeps a bare pointer to this Recorder, which must therefore outlive the
        // stream that calls it.
        SseStream::EventCallback onEvent()
        {
            return [this] (const juce::String& event, const juce::String& data)
            {
                std::lock_guard<std::mutex> l (lock);
                events.emplace_back (event, data);
                // getCurrentThread() is null on a thread JUCE did not start, recorded as "?". Each
                // name is kept once, so a callback from a differently named thread adds a second
                // entry.
                threadNames.addIfNotAlreadyThere (juce::Thread::getCurrentThread() != nullptr ? juce::Thread::getCurrentThread()->getThreadName() : "?");
                changed.notify_all();
            };
        }

        SseStream::EndCallback onEnd()
        {
            return [this] (int s, const juce::String& e)
            {
                std::lock_guard<std::mutex> l (lock);
                ++ends;
                status = s;
                error = e;
                threadNames.addIfNotAlreadyThere (juce::Thread::getCurrentThread() != nullptr ? juce::Thread::getCurrentThread()->getThreadName() : "?");
                changed.notify_all();
            };
        }

        // The condition runs with the mutex held: it may read the fields directly but must not
        // lock again, as std::mutex is not recursive. It is tested before the first wait, so an
        // event that came earlier is not missed. Returns false when the time runs out first.
        bool waitFor (const std::function<bool()>& condition, int timeoutMs = 5000)
        {
            std::unique_lock<std::mutex> l (lock);
            return changed.wait_for (l, std::chrono::milliseconds (timeoutMs), condition);
        }

        bool waitForEnd (int timeoutMs = 5000)
        {
            return waitFor ([this]
                            { return ends > 0; },
                            timeoutMs);
        }
    };

    class SseStreamTest : public testing::StandinTest
    {
    protected:
        // The default time-out of 60 s is far longer than the 5 s the tests wait by default, so an
        // end seen by a test did not come from the request's time-out. Tests about time-outs pass
        // a short one.
        HttpRequest requestFor (const juce::String& path, int timeoutMs = 60000)
        {
            HttpRequest r;
            r.url = juce::URL (standin.url (path));
            r.headers.add ("Authorization: Bearer stream-token");
            r.headers.add ("X-Zembroline-Client: plugin");
            r.timeoutMs = timeoutMs;
            return r;
        }

        // Must run before start(), or the request may arrive before the server knows the stream.
        // The name is the last part of the path: "task" answers /api/events/task. Frames are raw
        // text, so each has to bring its own line ends and the blank line that finishes an event.
        void addStream (const juce::String& name, const juce::StringArray& frames, const juce::String& end, int status = 200, const juce::String& body = {})
        {
            // DynamicObject is reference-counted; the juce::var made from it below takes over its
            // lifetime, so nothing deletes it here.
            auto* streamSetup = new juce::DynamicObject();
            streamSetup->setProperty ("name", name);
            streamSetup->setProperty ("status", status);
            streamSetup->setProperty ("body", body);
            juce::Array<juce::var> list;
            for (auto& f : frames)
                list.add (f);
            streamSetup->setProperty ("frames", list);
            streamSetup->setProperty ("end", end);
            standin.control ("events", juce::var (streamSetup));
        }
    };

    TEST_F (SseStreamTest, deliversEventsThenTheServersNormalEnd)
    {
        addStream ("task", { ": hello\n", "event: progress\ndata: {\"step\":1}\n\n", "data: a\ndata: b\n\n", "data: never finished\n" }, "close");
        Recorder rec;
        SseStream stream (requestFor ("/api/events/task"), rec.onEvent(), rec.onEnd());
        stream.start();

        ASSERT_TRUE (rec.waitForEnd());
        using Pair = std::pair<juce::String, juce::String>;
        // Four frames make three events. The comment line is reported as a keepalive without data,
        // an event without a name is called message, and its two data lines are joined by a
        // newline. The last frame has no blank line behind it, so it is dropped at the close.
        EXPECT_EQ (rec.events, (std::vector<Pair> { { "keepalive", "" }, { "progress", "{\"step\":1}" }, { "message", "a\nb" } }));
        EXPECT_EQ (rec.status, 200);
        EXPECT_EQ (rec.error, "");
        EXPECT_EQ (rec.ends, 1);
        // One entry means that events and end came from the same named thread, not from the
        // caller's.
        EXPECT_EQ (rec.threadNames, juce::StringArray ("Zembroline SSE"));
    }

    TEST_F (SseStreamTest, sendsTheRequestsHeadersAndTheStreamHeaders)
    {
        addStream ("h", { "data: x\n\n" }, "close");
        Recorder rec;
        auto request = requestFor ("/api/events/h");
        request.url = request.url.withParameter ("after", "3");
        SseStream stream (std::move (request), rec.onEvent(), rec.onEnd());
        stream.start();
        ASSERT_TRUE (rec.waitForEnd());

        auto got = standin.requests (1);
        // ASSERT, not EXPECT: the lines below index got[0], which must not happen on an empty
        // list.
        ASSERT_EQ (got.size(), 1u);
        EXPECT_EQ (got[0].method, "GET");
        EXPECT_EQ (got[0].target, "/api/events/h?after=3");
        EXPECT_EQ (got[0].header ("Authorization"), "Bearer stream-token");
        EXPECT_EQ (got[0].header ("X-Zembroline-Client"), "plugin");
        EXPECT_EQ (got[0].header ("Accept"), "text/event-stream");
        EXPECT_EQ (got[0].header ("Cache-Control"), "no-cache");
        EXPECT_EQ (got[0].header ("User-Agent"), userAgent());
        EXPECT_EQ (got[0].bodyText(), "");
    }

    struct EndCase
    {
        const char* what;
        // Serves as the stream's name, the last part of its path and the way the server ends it,
        // so each case has a path of its own and needs no reset in between.
        const char* end;
        // What the stream reports, which can differ from what the server sent: a dropped
        // connection answered 200 but ends with 0.
        int expectedStatus;
        const char* expectedError;

        /** Other than 2xx: the answer has that status and a body that stalls halfway. */
        int status = 200;
    };

    TEST_F (SseStreamTest, endsOnceWithTheRightStatus)
    {
        const EndCase cases[] = {
            { "server ends the chunked body", "close", 200, "" },
            { "server closes a body without length", "closeDelimited", 200, "" },
            { "connection drops mid-stream", "drop", 0, errors::interrupted },
            { "error body stalls", "stalledError", 503, errors::timedOut, 503 },
        };

        for (auto& c : cases)
        {
            // Taken from the server's status, not the expected one. The dropped stream answers
            // 200, so it still has to deliver both of its events before it ends with an error.
            const bool success = c.status >= 200 && c.status <= 299;
            const juce::String path = "/api/events/" + juce::String (c.end);
            if (success)
                addStream (c.end, { "data: 1\n\n", "data: 2\n\n" }, c.end);
            else
                standin.script ("GET", path, { test::Answer (c.status).header ("Content-Type", "application/json").chunk ("{\"error\":").chunk ("\"busy\"}", 20000) });

            Recorder rec;
            // The stalled body pauses for 20 s; a time-out of 1 s has to end it long before that.
            // The 4 s limit below leaves room for a slow machine and still tells the two apart.
            SseStream stream (requestFor (path, success ? 60000 : 1000), rec.onEvent(), rec.onEnd());
            auto before = nowMs();
            stream.start();

            ASSERT_TRUE (rec.waitForEnd()) << c.what;
            EXPECT_EQ (rec.events.size(), success ? 2u : 0u) << c.what;
            EXPECT_EQ (rec.status, c.expectedStatus) << c.what;
            EXPECT_EQ (rec.error, c.expectedError) << c.what;
            if (! success)
            {
                EXPECT_LT (nowMs() - before, 4000.0) << c.what << ": within the stream's time-out, not the server's pause";
            }
        }
    }

    TEST_F (SseStreamTest, errorStatusGivesNoEventsAndTheAnswersBody)
    {
        // With a status outside 2xx the body is not parsed as events; it is handed to the end
        // callback as the error text.
        addStream ("denied", {}, "close", 401, "{\"error\":\"unauthenticated\"}");
        Recorder rec;
        SseStream stream (requestFor ("/api/events/denied"), rec.onEvent(), rec.onEnd());
        stream.start();

        ASSERT_TRUE (rec.waitForEnd());
        EXPECT_TRUE (rec.events.empty());
        EXPECT_EQ (rec.status, 401);
        EXPECT_EQ (rec.error, "{\"error\":\"unauthenticated\"}");
    }

    struct OversizeCase
    {
        const char* what;
        int status;
        std::string body;
        int expectedStatus;
        size_t expectedEvents;
    };

    TEST_F (SseStreamTest, aServerSendingPastTheCapsEndsTheStreamTooLarge)
    {
        // Exactly the cap, so the "data: " in front makes the first case's line six bytes too
        // long. The second case cuts ten bytes off: each of its lines is then four bytes below the
        // line cap, and only the two together make the event too large.
        const std::string line (SseParser::maxLineBytes, 'x');
        const OversizeCase cases[] = {
            { "an endless line", 200, "data: 1\n\ndata: " + line + "\n\n", 0, 1 },
            { "an endless event", 200, "data: " + line.substr (10) + "\ndata: " + line.substr (10) + "\n\n", 0, 0 },
            { "an endless error body", 500, std::string (SseStream::maxErrorBodyBytes + 1, 'e'), 500, 0 },
        };

        // The small event ahead of the endless line is complete, so it is still delivered.
        // Breaking a cap inside a 200 stream ends it with status 0, whereas an oversized error
        // body keeps its 500.
        for (auto& c : cases)
        {
            standin.reset();
            standin.script ("GET", "/api/events/big", { std::move (test::Answer (c.status).header ("Content-Type", "text/event-stream").bodyBytes ({ c.body.data(), c.body.size() })) });

            Recorder rec;
            SseStream stream (requestFor ("/api/events/big"), rec.onEvent(), rec.onEnd());
            stream.start();

            ASSERT_TRUE (rec.waitForEnd (10000)) << c.what;
            EXPECT_EQ (rec.events.size(), c.expectedEvents) << c.what;
            EXPECT_EQ (rec.status, c.expectedStatus) << c.what;
            EXPECT_EQ (rec.error, errors::tooLarge) << c.what;
        }
    }

    TEST_F (SseStreamTest, noServerGivesCouldntReach)
    {
        // A port that was just free: nothing listens there.
        juce::StreamingSocket probe;
        // Port 0 lets the system choose a free port. Its number has to be read while the socket is
        // still bound, before close().
        ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
        auto port = probe.getBoundPort();
        probe.close();

        Recorder rec;
        HttpRequest r;
        r.url = juce::URL ("http://127.0.0.1:" + juce::String (port) + "/api/events/x");
        SseStream stream (std::move (r), rec.onEvent(), rec.onEnd());
        stream.start();

        ASSERT_TRUE (rec.waitForEnd());
        EXPECT_EQ (rec.status, 0);
        EXPECT_EQ (rec.error, "Couldn't reach Zembroline.");
    }

    TEST_F (SseStreamTest, quietStreamStaysOpenBeyondTheRequestTimeOut)
    {
        addStream ("quiet", { "data: first\n\n" }, "quiet");
        Recorder rec;
        // The time-out of 300 ms is far shorter than the silence that follows. Waiting 1500 ms
        // without an end, five times as long, shows that it does not limit an open stream.
        SseStream stream (requestFor ("/api/events/quiet", 300), rec.onEvent(), rec.onEnd());
        stream.start();

        ASSERT_TRUE (rec.waitFor ([&]
                                  { return rec.events.size() == 1; }));
        EXPECT_FALSE (rec.waitForEnd (1500)) << "no low-speed abort while the server keeps quiet";

        standin.reset(); // the server ends the quiet stream properly
        ASSERT_TRUE (rec.waitForEnd());
        EXPECT_EQ (rec.status, 200);
        EXPECT_EQ (rec.error, "");
    }

    TEST_F (SseStreamTest, closeDuringABlockedReadEndsAtOnce)
    {
        addStream ("hold", { "data: first\n\n" }, "quiet");
        Recorder rec;
        SseStream stream (requestFor ("/api/events/hold"), rec.onEvent(), rec.onEnd());
        stream.start();
        // Once the only frame has arrived the server sends nothing more, so the stream's thread is
        // left waiting for data when close() is called.
        ASSERT_TRUE (rec.waitFor ([&]
                                  { return rec.events.size() == 1; }));

        auto before = nowMs();
        stream.close();
        stream.close(); // any number of times
        ASSERT_TRUE (rec.waitForEnd());

        // The end must come from close() itself. A limit of 100 ms would not allow for waiting
        // until a time-out or further data.
        EXPECT_LT (nowMs() - before, 100.0);
        EXPECT_EQ (rec.status, 0);
        EXPECT_EQ (rec.error, "cancelled");
        EXPECT_EQ (rec.ends, 1);
    }

    struct EarlyCloseCase
    {
        const char* what;
        bool closeFirst;
    };

    TEST_F (SseStreamTest, closeBeforeOrRightAfterStartEndsCancelledWithoutEvents)
    {
        const EarlyCloseCase cases[] = {
            { "close right after start", false },
            { "close before start", true },
        };

        for (auto& c : cases)
        {
            // Where the new thread stands when close() reaches it varies from run to run, so
            // several rounds give different interleavings a chance.
            for (int i = 0; i < 5; ++i)
            {
                // Each round starts afresh, so that the check for an empty request list concerns
                // this round alone.
                standin.reset();
                addStream ("early", { "data: x\n\n" }, "quiet");
                Recorder rec;
                SseStream stream (requestFor ("/api/events/early"), rec.onEvent(), rec.onEnd());
                if (c.closeFirst)
                    stream.close();
                // start() is called even on a stream already closed: it must still report its one
                // end, as a caller may be waiting for it, but without contacting the server.
                stream.start();
                if (! c.closeFirst)
                    stream.close();

                ASSERT_TRUE (rec.waitForEnd (1000)) << c.what;
                EXPECT_EQ (rec.status, 0) << c.what;
                EXPECT_EQ (rec.error, "cancelled") << c.what;
                EXPECT_TRUE (rec.events.empty()) << c.what;
                if (c.closeFirst)
                {
                    EXPECT_TRUE (standin.requests (0, 0).empty()) << c.what << ": nothing is sent";
                }
            }
        }
    }

    TEST_F (SseStreamTest, closeWhileConnectingEndsAtOnce)
    {
        // Nothing in this test releases "never", so the stream stays without an answer and only
        // close() can end it.
        standin.script ("GET", "/api/events/held", { test::Answer (200).waitFor ("never").chunk ("data: x\n\n") });
        Recorder rec;
        SseStream stream (requestFor ("/api/events/held"), rec.onEvent(), rec.onEnd());
        stream.start();
        standin.requests (1); // the request has arrived; the answer is held

        auto before = nowMs();
        stream.close();
        ASSERT_TRUE (rec.waitForEnd());
        EXPECT_LT (nowMs() - before, 100.0);
        EXPECT_EQ (rec.error, "cancelled");
    }

    TEST_F (SseStreamTest, deletingARunningStreamCancelsItAndWaitsForItsThread)
    {
        addStream ("deleted", { "data: first\n\n" }, "quiet");
        Recorder rec;
        // Held by pointer so that the test picks the moment of destruction and can look at the
        // Recorder afterwards.
        auto stream = std::make_unique<SseStream> (requestFor ("/api/events/deleted"), rec.onEvent(), rec.onEnd());
        stream->start();
        ASSERT_TRUE (rec.waitFor ([&]
                                  { return rec.events.size() == 1; }));

        auto before = nowMs();
        stream.reset();

        EXPECT_LT (nowMs() - before, 200.0);
        // Read without waiting or locking: the destructor has already waited for the thread, so no
        // callback can still be running.
        EXPECT_EQ (rec.ends, 1) << "the end came before the object was freed";
        EXPECT_EQ (rec.error, "cancelled");
    }

    TEST_F (SseStreamTest, slowEndCallbackIsWaitedForBeyondFourSeconds)
    {
        addStream ("slow", {}, "quiet");
        // Atomic because the stream's thread writes it and the test thread reads it. Declared
        // before the stream, as the end callback refers to it.
        std::atomic<bool> endFinished { false };
        // The event callback may be null here because the stream has no frames to deliver.
        auto stream = std::make_unique<SseStream> (requestFor ("/api/events/slow"), nullptr, [&] (int, const juce::String&)
                                                   {
            // Longer than four seconds, so a destructor that gave up waiting after that time would
            // return with endFinished still false.
            juce::Thread::sleep (4500);
            endFinished = true; });
        stream->start();
        // Makes sure the thread is at work on its request before the stream is destroyed.
        standin.requests (1);

        stream.reset();
        EXPECT_TRUE (endFinished.load()) << "the destructor returned while the thread still ran";
    }

} // namespace
} // namespace zb::net
