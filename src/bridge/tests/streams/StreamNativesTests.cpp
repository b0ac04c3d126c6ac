#include "bridge/folders/AppFolders.h"
#include "bridge/tests/support/Services.h"

#include "net/streams/SseStream.h"

// With true, the environment stores a refresh token before the first test, which the Bearer header
// expected below relies on. Global environments are torn down in reverse order, so sign-in workers
// are waited for before JUCE's objects are deleted.
ZB_TEST_SERVICES (true);

namespace zb
{
namespace
{
    using test::Answer;
    using test::AttachedBridge;
    using test::json;
    using test::pumpUntil;
    using test::Standin;

    juce::var streamCall (const juce::String& path)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("path", path);
        return juce::var (object);
    }

    Answer eventStream()
    {
        return std::move (Answer (200).header ("Content-Type", "text/event-stream").header ("Cache-Control", "no-cache"));
    }

    std::vector<test::RecordedRequest> sentTo (const juce::String& path)
    {
        std::vector<test::RecordedRequest> found;
        for (const auto& r : Standin::shared().requests())
            if (r.path == path)
                found.push_back (r);
        return found;
    }

    // Blank lines are dropped here for the count as well as for later reads, so a count taken
    // earlier can serve as an index into a later result.
    juce::StringArray logLines()
    {
        juce::StringArray lines;
        lines.addLines (logsFolder().getChildFile ("api.log").loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    /** api.log lines about the stream id written since the line count, without their time
        prefix (every bridge numbers its streams from 1). */
    juce::StringArray logAbout (int id, int since)
    {
        const auto lines = logLines();
        juce::StringArray found;
        // The first nine characters are the time prefix. The space after the id keeps stream 1
        // from also matching stream 12.
        for (int i = since; i < lines.size(); ++i)
            if (lines[i].substring (9).startsWith ("stream " + juce::String (id) + " "))
                found.add (lines[i].substring (9));
        return found;
    }

    std::vector<juce::var> streamEventsOf (const test::RecordingWebView& view, int id)
    {
        std::vector<juce::var> found;
        // An event without an id reads as 0, which matches no stream because ids start at 1.
        for (const auto& e : view.eventsNamed ("stream"))
            if ((int) e.getProperty ("id", {}) == id)
                found.push_back (e);
        return found;
    }

    bool endedOn (const test::RecordingWebView& view, int id)
    {
        for (const auto& e : streamEventsOf (view, id))
            if (e.getProperty ("event", {}).toString() == "end")
                return true;
        return false;
    }

    /** Waits a little for anything that should not happen. */
    void settle()
    {
        // The condition never holds, so this runs for the full 300 ms. It pumps instead of
        // sleeping because late work queued for the message thread would not run during a sleep
        // and would go unnoticed.
        pumpUntil ([]
                   { return false; },
                   300);
    }
} // namespace

// The path must start with exactly /api/, in lower case. Dot segments and backslashes are refused
// in escaped form too, even when escaped twice: %252e decodes to %2e and that to a dot.
// Semicolons, spaces and tabs are refused as well.
TEST (StreamNatives, OnlyApiPathsOpenAndTheyUseNoId)
{
    AttachedBridge b;
    for (const auto* path : { "/api2/generation/x/stream", "api/generation/x/stream", "/API/x", "", "/api/../oidc/stream", "/api/%2e%2E/x", "/api/..%2f..%2fx", "/api/x%5C..%5Cy", "/api/x\\y", "/api/%252e%252e/x", "/api/x;y", "/api/a b", "/api/x\t" })
        EXPECT_EQ (json (b.answer (b.call ("api_stream", { streamCall (path) }))), R"({"ok": false, "error": "Only Zembroline API paths are allowed."})") << path;
    // Refusal comes before an id is taken, so the next stream would still be number 1.
    EXPECT_EQ (b.bridge->nextStreamId, 1);
}

// A comment line such as ": ping" reaches the page as a keepalive with empty data, and each data
// frame as a message whose data stays text, even when it is JSON. The end event comes last and
// once, and carries the HTTP status.
TEST (StreamNatives, FramesReachThePageThenOneEnd)
{
    AttachedBridge b;
    const auto since = logLines().size();
    const juce::String data = R"({"type": "step","terminalStatus":"done"})";
    // Fixes the size that the log line below reports as 40B.
    ASSERT_EQ (data.length(), 40);
    Standin::shared().script ("GET", "/api/generation/t1/stream", { eventStream().chunk (": ping\n\n").chunk ("event: message\ndata: " + data + "\n\n", 20).chunk ("data: plain\n\n", 20) });

    const auto opened = b.answer (b.call ("api_stream", { streamCall ("/api/generation/t1/stream?secret=s3") }));
    ASSERT_EQ (json (opened), R"({"id": 1})");
    ASSERT_TRUE (pumpUntil ([&]
                            { return endedOn (*b.view, 1); }));

    std::vector<juce::String> received;
    for (const auto& e : streamEventsOf (*b.view, 1))
        received.push_back (json (e));
    const std::vector<juce::String> expected {
        R"({"id": 1, "event": "keepalive", "data": ""})",
        R"({"id": 1, "event": "message", "data": "{\"type\": \"step\",\"terminalStatus\":\"done\"}"})",
        R"({"id": 1, "event": "message", "data": "plain"})",
        R"({"id": 1, "event": "end", "status": 200, "error": ""})",
    };
    EXPECT_EQ (received, expected);
    // By the time the page has its end event, the bridge must have let go of the stream.
    EXPECT_TRUE (b.bridge->streams.empty());

    const auto sent = sentTo ("/api/generation/t1/stream");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].query, "secret=s3");
    EXPECT_TRUE (sent[0].header ("Authorization").startsWith ("Bearer at-"));
    EXPECT_EQ (sent[0].header ("X-Zembroline-Client"), "plugin");

    // The log leaves out the query, though the server received it, and has no line for the
    // keepalive. For JSON data it names the type and terminal status; plain text has neither,
    // which leaves three spaces before 5B. The last line ends in a space because the error is
    // empty.
    EXPECT_EQ (logAbout (1, since), juce::StringArray ({ "stream 1 open /api/generation/t1/stream", "stream 1 message step done 40B", "stream 1 message   5B", "stream 1 end 200 " }));
}

// The counter belongs to the bridge and is not reset when a new view is attached, so a late event
// from an old page's stream cannot carry an id that the new page owns.
TEST (StreamNatives, IdsRiseAndSurviveADetach)
{
    AttachedBridge b;
    Standin::shared().script ("GET", "/api/generation/ids/stream", { eventStream().repeat (3) });
    EXPECT_EQ (json (b.answer (b.call ("api_stream", { streamCall ("/api/generation/ids/stream") }))), R"({"id": 1})");
    EXPECT_EQ (json (b.answer (b.call ("api_stream", { streamCall ("/api/generation/ids/stream") }))), R"({"id": 2})");
    b.attachNewView();
    EXPECT_EQ (json (b.answer (b.call ("api_stream", { streamCall ("/api/generation/ids/stream") }))), R"({"id": 3})");
    // Only lets the last stream finish before the bridge goes away; the result is not checked.
    pumpUntil ([&]
               { return endedOn (*b.view, 3); });
}

// api_stream answers with an id before the connection is made. A close that arrives in between
// finds no open stream, so the id is noted in closedBeforeOpen and the pending open gives up when
// it finds it there.
TEST (StreamNatives, AStreamClosedBeforeItOpenedNeverReachesTheNetwork)
{
    AttachedBridge b;
    Standin::shared().script ("GET", "/api/generation/early/stream", { eventStream().chunk ("data: x\n\n") });
    const auto id = (int) b.answer (b.call ("api_stream", { streamCall ("/api/generation/early/stream") })).getProperty ("id", {});
    EXPECT_EQ (json (b.answer (b.call ("api_streamClose", { id }))), R"({"ok": true})");
    EXPECT_EQ (b.bridge->closedBeforeOpen.count (id), 1u);

    // The id is removed when the pending open reaches it, so an empty set means that the decision
    // has been made and the checks below are not too early.
    ASSERT_TRUE (pumpUntil ([&]
                            { return b.bridge->closedBeforeOpen.empty(); }));
    settle();
    EXPECT_TRUE (sentTo ("/api/generation/early/stream").empty());
    // Not even an end event is sent, unlike for a stream closed after it opened.
    EXPECT_TRUE (streamEventsOf (*b.view, id).empty());
    EXPECT_TRUE (b.bridge->streams.empty());
}

// Covers both ways a page can go while its open is pending: replaced by a new view, or detached
// with no view after it.
TEST (StreamNatives, AStreamOpenedAfterItsPageWentAwayIsDropped)
{
    AttachedBridge b;
    Standin::shared().script ("GET", "/api/generation/orphan/stream", { eventStream().chunk ("data: x\n\n").repeat (2) });
    for (const bool reattach : { true, false })
    {
        if (b.view == nullptr)
            b.attachNewView();
        // Uses call without answer on purpose: answer would pump messages and could let the stream
        // open before the page is gone.
        b.call ("api_stream", { streamCall ("/api/generation/orphan/stream") });
        if (reattach)
            b.attachNewView();
        else
        {
            b.bridge->detach();
            // Tells attachNewView that the bridge is already detached. The view object itself
            // stays alive in views.
            b.view = nullptr;
        }
        settle();
        EXPECT_TRUE (b.bridge->streams.empty()) << reattach;
        EXPECT_TRUE (sentTo ("/api/generation/orphan/stream").empty()) << reattach;
    }
}

TEST (StreamNatives, ClosingAnOpenStreamEndsItAsCancelled)
{
    AttachedBridge b;
    Standin::shared().script ("GET", "/api/generation/long/stream", { eventStream().chunk ("data: first\n\n").chunk ("data: never\n\n", 20000) });
    const auto id = (int) b.answer (b.call ("api_stream", { streamCall ("/api/generation/long/stream") })).getProperty ("id", {});
    // Waits for the first event so that the stream is really open; an earlier close would take the
    // closedBeforeOpen path and give no end event.
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! streamEventsOf (*b.view, id).empty(); }));

    b.answer (b.call ("api_streamClose", { id }));
    ASSERT_TRUE (pumpUntil ([&]
                            { return endedOn (*b.view, id); }));
    const auto events = streamEventsOf (*b.view, id);
    // A cancelled stream reports status 0, although the server had already answered 200.
    EXPECT_EQ (json (events.back()), R"({"id": 1, "event": "end", "status": 0, "error": "cancelled"})");
    EXPECT_EQ (events.size(), 2u);
    EXPECT_TRUE (b.bridge->streams.empty());
}

TEST (StreamNatives, DetachClosesAndDestroysOpenStreams)
{
    AttachedBridge b;
    Standin::shared().script ("GET", "/api/generation/held/stream", { eventStream().chunk ("data: first\n\n").chunk ("data: never\n\n", 20000) });
    const auto id = (int) b.answer (b.call ("api_stream", { streamCall ("/api/generation/held/stream") })).getProperty ("id", {});
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! streamEventsOf (*b.view, id).empty(); }));
    ASSERT_EQ (b.bridge->streams.size(), 1u);

    // Detach must not wait for the server, which still holds back its second chunk. The unsigned
    // difference stays right even if the millisecond counter wraps.
    const auto start = juce::Time::getMillisecondCounter();
    b.bridge->detach();
    b.view = nullptr;
    // Checked without pumping first, so detach has to empty the list before it returns.
    EXPECT_TRUE (b.bridge->streams.empty());
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 3000u);
    EXPECT_EQ (b.bridge->nextStreamId, 2);
    settle();
}

// Here the view stays attached and only its page changes, so the navigation itself has to close
// the streams, again before the call returns.
TEST (StreamNatives, AReloadedPageLeavesNoStreamOfTheOldPageOpen)
{
    AttachedBridge b;
    Standin::shared().script ("GET", "/api/generation/reload/stream", { eventStream().chunk ("data: first\n\n").chunk ("data: never\n\n", 20000) });
    const auto id = (int) b.answer (b.call ("api_stream", { streamCall ("/api/generation/reload/stream") })).getProperty ("id", {});
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! streamEventsOf (*b.view, id).empty(); }));
    ASSERT_EQ (b.bridge->streams.size(), 1u);

    b.view->mainFrameNavigated();
    EXPECT_TRUE (b.bridge->streams.empty());
    settle();
    // Its end may still reach the new page, under an id the new page never gets for its own.
    EXPECT_EQ (b.bridge->nextStreamId, id + 1);
}

// The page gets the refused answer's body unchanged as the error of its end event, while the log
// gets one line of at most 160 characters.
TEST (StreamNatives, ARefusedStreamEndsWithTheWholeAnswerButLogsOnlyItsStartOnOneLine)
{
    juce::String digits;
    for (int i = 0; i < 50; ++i)
        digits << "0123456789";
    const juce::String multiLine = "{\r\n  \"error\": \"forbidden\",\n  \"detail\": \"no access\"\r\n}";
    struct Case
    {
        juce::String body;
        juce::String logged;
    };
    // Each CR and each LF turns into one space of its own. The CR LF after the brace plus two
    // spaces of indent make four spaces; the lone LF after the comma plus its indent makes three.
    const Case cases[] = {
        { digits, digits.substring (0, 160) },
        { multiLine, "{    \"error\": \"forbidden\",   \"detail\": \"no access\"  }" },
    };

    AttachedBridge b;
    for (const auto& c : cases)
    {
        // Counted anew for each case, so that only lines written during this case are looked at.
        const auto since = logLines().size();
        Standin::shared().script ("GET", "/api/generation/refused/stream", { Answer (403).body (c.body) });
        const auto id = (int) b.answer (b.call ("api_stream", { streamCall ("/api/generation/refused/stream") })).getProperty ("id", {});
        ASSERT_TRUE (pumpUntil ([&]
                                { return endedOn (*b.view, id); }));

        const auto events = streamEventsOf (*b.view, id);
        // The end is the only event: the body of a refused answer is not read as stream frames.
        ASSERT_EQ (events.size(), 1u);
        EXPECT_EQ ((int) events[0].getProperty ("status", {}), 403);
        EXPECT_EQ (events[0].getProperty ("error", {}).toString(), c.body);
        // Two lines are expected, the open and the end, and the second holds the shortened body.
        const auto about = logAbout (id, since);
        ASSERT_EQ (about.size(), 2) << about.joinIntoString ("|");
        EXPECT_EQ (about[1], "stream " + juce::String (id) + " end 403 " + c.logged);
    }
}
} // namespace zb
