/*
 * Tests the page's api_request call through an attached bridge against a scripted server, and on
 * their own the path check, the request reader, the log, the JSON summary and the body store. A
 * typical bridge test scripts the answers for a path, makes the call, then compares the page's
 * answer with what the server recorded and what api.log says. The server and the log are shared
 * between tests, so each test scripts paths of its own, and those that count requests clear the
 * record first.
 */
#include "bridge/api/ApiLog.h"
#include "bridge/api/ApiRequest.h"
#include "bridge/api/BodyStore.h"
#include "bridge/folders/AppFolders.h"
#include "bridge/tests/support/Services.h"

#include <regex>

ZB_TEST_SERVICES (true);

namespace zb
{
namespace
{
    using test::Answer;
    using test::AttachedBridge;
    using test::json;
    using test::Standin;

    juce::var request (const juce::String& jsonText) { return juce::JSON::parse (jsonText); }

    juce::StringArray logLines()
    {
        // Reads the file anew on each call, so lines written since the last call are seen. A
        // missing file gives no lines.
        juce::StringArray lines;
        lines.addLines (logsFolder().getChildFile ("api.log").loadFileAsString());
        return lines;
    }

    /** The last api.log line that mentions the text, checked for its time prefix and returned
        without it. */
    juce::String logLineAbout (const juce::String& text)
    {
        const auto lines = logLines();
        // Searches from the end because the log grows from test to test and the newest entry is
        // the one wanted.
        for (int i = lines.size(); --i >= 0;)
        {
            if (lines[i].contains (text))
            {
                // The prefix is nine characters, for example "14:05:09 " with its trailing space,
                // which is why the entry starts at index 9.
                EXPECT_TRUE (std::regex_match (lines[i].substring (0, 9).toStdString(), std::regex ("[0-2][0-9]:[0-5][0-9]:[0-5][0-9] ")))
                    << lines[i];
                return lines[i].substring (9);
            }
        }
        // A marker instead of an empty text: a failed comparison then shows what was searched for,
        // and the waits below for "GET" or "200" stay false until the line exists.
        return "<no line about " + text + ">";
    }

    /** What reached the stand-in on that path (the sign-in's own requests left out). */
    std::vector<test::RecordedRequest> sentTo (const juce::String& path)
    {
        // The recorded path carries no query, so calls that differ only there are found together.
        // A retry counts as a request of its own.
        std::vector<test::RecordedRequest> found;
        for (const auto& r : Standin::shared().requests())
            if (r.path == path)
                found.push_back (r);
        return found;
    }

    juce::String repeated (const juce::String& text, int times)
    {
        juce::String result;
        for (int i = 0; i < times; ++i)
            result << text;
        return result;
    }

    /** A JSON text of exactly the given UTF-8 size. */
    juce::String jsonOfSize (int bytes)
    {
        // The head has 8 characters and the tail 2, so 49152 bytes take 49142 times "x".
        // Characters equal bytes only because all of it is ASCII. The size must be at least 10.
        const juce::String head ("{\"pad\":\""), tail ("\"}");
        return head + repeated ("x", bytes - head.length() - tail.length()) + tail;
    }
} // namespace

// Each refusal must be answered with the same error while leaving no trace, neither a request at
// the server nor a line in the log. That is why the record is cleared and the log lines are
// counted before the calls.
TEST (ApiRequest, PathsOutsideTheApiAreRefusedWithoutAnyRequest)
{
    AttachedBridge b;
    Standin::shared().control ("clear-requests");
    const auto before = logLines().size();

    const juce::var cases[] = {
        request (R"({"path": "/api"})"),
        request (R"({"path": "/API/account"})"),
        request (R"({"path": "api/account"})"),
        request (R"({"path": "/api2/account"})"),
        request (R"({"path": "https://elsewhere.example/api/x"})"),
        request (R"({"path": "/api/../oidc/token"})"),
        request (R"({"path": "/api/./../oidc/token?x=1"})"),
        request (R"({"path": "/api/%2E%2e/oidc/token"})"),
        // A server that decodes before it resolves dots would leave "/api" with these.
        request (R"({"path": "/api/..%2f..%2foidc/token"})"),
        request (R"({"path": "/api/x%2F..%2F..%2Foidc"})"),
        request (R"({"path": "/api/x%5c..%5c..%5coidc"})"),
        request (R"({"path": "/api/x%5C..%5C..%5Coidc"})"),
        request (R"({"path": "/api/x\\..\\..\\oidc"})"),
        request (R"({"path": "/api/%252e%252e/oidc/token"})"),
        request (R"({"path": "/api/%25252E%25252E/oidc/token"})"),
        request (R"({"path": "/api/%2e%252e/oidc/token"})"),
        request (R"({"path": "/api/..;/oidc/token"})"),
        request (R"({"path": "/api/account;jsessionid=1"})"),
        // Refused at once rather than sent, retried and answered as a connection failure.
        request (R"({"path": "/api/my account"})"),
        request (R"({"path": "/api/library?q=a b"})"),
        request (R"({"path": "/api/account\t"})"),
        request (R"({"path": "/api/account\r\nX-Evil: 1"})"),
        request (R"({"path": "/api/account\u007f"})"),
        request (R"({"path": "/api/account\u0085"})"),
        request (R"({})"),
        juce::var ("/api/account"),
        juce::var(),
    };
    for (const auto& c : cases)
        EXPECT_EQ (json (b.answer (b.call ("api_request", { c }))), R"({"ok": false, "error": "Only Zembroline API paths are allowed."})") << json (c);

    // The path is a good one here, so it is the method check that answers. A method with line
    // breaks would otherwise add lines of its own to the request head.
    EXPECT_EQ (json (b.answer (b.call ("api_request", { request (R"({"path": "/api/x", "method": "GET /api/other HTTP/1.1\r\nX-Evil: 1\r\n"})") }))),
               R"({"ok": false, "error": "That request method isn't supported."})");

    EXPECT_TRUE (Standin::shared().requests (0, 200).empty());
    EXPECT_EQ (logLines().size(), before);
}

TEST (ApiRequest, PathsThatStayInsideTheApiAreAllowed)
{
    // The counterparts of the refused cases: dots inside a longer name or three in a row are no
    // parent step, and an encoded slash, a backslash, a semicolon or ".." may stand after the "?"
    // or "#", where they no longer belong to the path.
    for (const auto* path : { "/api/account",
                              "/api/library/stream/3f2a-b9",
                              "/api/tags/rock%20pop",
                              "/api/files/take.1.wav",
                              "/api/files/...",
                              "/api/files/%E2%82%AC",
                              "/api/library?cursor=a%2Fb%5c;c&q=..",
                              "/api/x#frag;%2f" })
        EXPECT_TRUE (isApiPath (path)) << path;
}

// The time-out is cut to whole milliseconds and kept within 1000 to 600000; the default of 60000
// applies only when the property is absent.
TEST (ApiRequest, ReadsTheRequestWithItsDefaultsAndClampsTheTimeOut)
{
    struct Case
    {
        const char* request;
        int timeoutMs;
    };
    // "2500.9" gives 2500 both as a number and as text. "soon" has no number in it and null is
    // present without a value, so both end at the lower limit, not at the default. 1e12 doesn't
    // fit an int and must still come out as the upper limit.
    const Case cases[] = {
        { R"({"path": "/api/x"})", 60000 },
        { R"({"timeoutMs": 2500.9})", 2500 },
        { R"({"timeoutMs": "2500.9"})", 2500 },
        { R"({"timeoutMs": 0})", 1000 },
        { R"({"timeoutMs": -1})", 1000 },
        { R"({"timeoutMs": 10})", 1000 },
        { R"({"timeoutMs": 1e12})", 600000 },
        { R"({"timeoutMs": "soon"})", 1000 },
        { R"({"timeoutMs": null})", 1000 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (readApiRequest (request (c.request)).call.timeoutMs, c.timeoutMs) << c.request;

    // An argument that is no object reads like an empty request.
    const auto defaults = readApiRequest (juce::var ("x"));
    EXPECT_EQ (defaults.call.method, "GET");
    EXPECT_EQ (defaults.call.path, "");
    EXPECT_EQ (defaults.call.timeoutMs, 60000);
    // A numeric id becomes text.
    EXPECT_EQ (readApiRequest (request (R"({"requestId": 17})")).requestId, "17");
}

TEST (ApiRequest, ACallCarriesTheTokenAndIsAnsweredAndLoggedWithoutIt)
{
    AttachedBridge b;
    auto& standin = Standin::shared();
    standin.control ("clear-requests");
    // The second item has no title, so the log's summary below shows which item it was taken from.
    standin.script ("GET", "/api/bridge/list", { Answer (200).body (R"({"items": [{"id": "a", "title": "A"}, {"id": "b"}], "next": "c2"})") });

    const auto answer = b.answer (b.call ("api_request", { request (R"({"path": "/api/bridge/list", "query": {"cursor": "secret-cursor", "limit": 2}, "requestId": "r1"})") }));
    EXPECT_EQ (json (answer), R"({"status": 200, "ok": true, "body": {"items": [{"id": "a", "title": "A"}, {"id": "b"}], "next": "c2"}, "error": ""})");

    const auto sent = sentTo ("/api/bridge/list");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].method, "GET");
    // The query object is appended in the order of its properties.
    EXPECT_EQ (sent[0].target, "/api/bridge/list?cursor=secret-cursor&limit=2");
    EXPECT_TRUE (sent[0].header ("Authorization").startsWith ("Bearer at-"));
    EXPECT_EQ (sent[0].header ("X-Zembroline-Client"), "plugin");

    // The entry has the path without its query, the 65 bytes of the body, and key names without
    // values. An array is described by its first item, hence "id,title".
    EXPECT_EQ (logLineAbout ("/api/bridge/list"), "GET /api/bridge/list -> 200 65B keys {items:[{id,title}],next}");

    const auto log = logsFolder().getChildFile ("api.log").loadFileAsString();
    EXPECT_TRUE (log.startsWith ("**********************************************************") || log.contains ("Zembroline API log"));
    EXPECT_FALSE (log.contains ("secret-cursor"));
    EXPECT_FALSE (log.contains ("Bearer"));
    // Looks for all the access and refresh tokens the server lists, not just the one sent with
    // this call.
    const auto tokens = standin.control ("auth/tokens");
    for (const auto& kind : { "access", "refresh" })
        for (const auto& token : *tokens.getProperty (kind, {}).getArray())
            EXPECT_FALSE (log.contains (token.toString())) << kind;
}

TEST (ApiRequest, AnswersAndLogLinesByStatusAndBody)
{
    // Five characters 60 times make the 300 bytes in the expected log line. The log shows only the
    // first 160 characters, with each CR and LF turned into a space: 32 times "bad" and two
    // spaces.
    const auto longError = repeated ("bad\r\n", 60);
    struct Case
    {
        const char* path;
        Answer answer;
        const char* method;
        juce::String expectedAnswer;
        juce::String expectedLog;
    };
    // A successful answer is logged with its keys, a failed one with an excerpt of its body.
    // Blanks before the JSON don't stop it from being parsed but count in the size: 4 of them and
    // 13 characters of array make 17B. A cut-off array reaches the page as plain text, and the
    // method is logged in the case the page used.
    const Case cases[] = {
        { "/api/bridge/empty", Answer (204), "GET", R"({"status": 204, "ok": true, "body": "", "error": ""})", "GET /api/bridge/empty -> 204 0B keys " },
        { "/api/bridge/array", Answer (200).body ("  \n [1, {\"a\": 2}]"), "GET", R"({"status": 200, "ok": true, "body": [1, {"a": 2}], "error": ""})", "GET /api/bridge/array -> 200 17B keys []" },
        { "/api/bridge/cut", Answer (200).body ("[1, 2"), "GET", R"({"status": 200, "ok": true, "body": "[1, 2", "error": ""})", "GET /api/bridge/cut -> 200 5B keys " },
        { "/api/bridge/text", Answer (200).body ("plain words"), "GET", R"({"status": 200, "ok": true, "body": "plain words", "error": ""})", "GET /api/bridge/text -> 200 11B keys " },
        { "/api/bridge/refused", Answer (400).body (longError), "post", juce::String (R"({"status": 400, "ok": false, "body": ")") + longError.replace ("\r", "\\r").replace ("\n", "\\n") + R"(", "error": ""})", "post /api/bridge/refused -> 400 300B " + repeated ("bad  ", 32) },
        { "/api/bridge/offline", Answer().drop ("beforeStatus"), "POST", R"({"status": 0, "ok": false, "body": "", "error": "Couldn't reach Zembroline. Check your connection."})", "POST /api/bridge/offline -> 0 0B " },
    };

    AttachedBridge b;
    for (const auto& c : cases)
    {
        // The "*" accepts whichever method the case uses.
        Standin::shared().script ("*", c.path, { c.answer });
        auto* call = new juce::DynamicObject();
        call->setProperty ("path", c.path);
        call->setProperty ("method", c.method);
        EXPECT_EQ (json (b.answer (b.call ("api_request", { juce::var (call) }))), c.expectedAnswer) << c.path;
        EXPECT_EQ (logLineAbout (c.path), c.expectedLog) << c.path;
    }
}

// The limit is 49152 bytes, 48 times 1024, and is itself still inline; one byte more goes to the
// body store. The two scripted answers are used up in order, one for each call.
TEST (ApiRequest, BodiesOverTheInlineLimitAreKeptOnceUnderAnId)
{
    AttachedBridge b;
    const auto atLimit = jsonOfSize (49152);
    const auto overLimit = jsonOfSize (49153);
    Standin::shared().script ("GET", "/api/bridge/big", { Answer (200).body (atLimit), Answer (200).body (overLimit) });

    const auto inlineAnswer = b.answer (b.call ("api_request", { request (R"({"path": "/api/bridge/big"})") }));
    EXPECT_TRUE (inlineAnswer.getProperty ("body", {}).isObject());
    EXPECT_FALSE (inlineAnswer.hasProperty ("bodyRef"));

    const auto refAnswer = b.answer (b.call ("api_request", { request (R"({"path": "/api/bridge/big"})") }));
    ASSERT_TRUE (refAnswer.isObject());
    const auto& props = refAnswer.getDynamicObject()->getProperties();
    // The reference takes the place of the body as the third of four properties, so the large text
    // isn't sent along with it.
    ASSERT_EQ (props.size(), 4);
    EXPECT_EQ (props.getName (2).toString(), "bodyRef");
    const auto id = refAnswer.getProperty ("bodyRef", {}).toString();
    EXPECT_TRUE (std::regex_match (id.toStdString(), std::regex ("[0-9a-f]{32}"))) << id;

    // Taking a body removes it, so the second take with the same id finds nothing.
    const auto taken = BodyStore::take (id);
    ASSERT_TRUE (taken.has_value());
    EXPECT_EQ (*taken, overLimit);
    EXPECT_FALSE (BodyStore::take (id).has_value());
}

TEST (ApiRequest, ARetryIsAnnouncedBeforeTheAnswer)
{
    AttachedBridge b;
    Standin::shared().script ("GET", "/api/bridge/busy", { Answer (503).body ("busy"), Answer (200).body ("{}") });

    const int id = b.call ("api_request", { request (R"({"path": "/api/bridge/busy", "requestId": "req-7"})") });
    const auto answer = b.answer (id);
    EXPECT_EQ ((int) answer.getProperty ("status", {}), 200);

    // Both positions come from one pass over the view's events. If the answer were missing,
    // answerAt would stay at -1 and the last comparison would fail too.
    int retryAt = -1, answerAt = -1;
    for (int i = 0; i < (int) b.view->events.size(); ++i)
    {
        const auto& e = b.view->events[(size_t) i];
        if (e.name == "retry")
        {
            EXPECT_EQ (e.json, R"({"requestId": "req-7", "seconds": 1, "status": 503})");
            retryAt = i;
        }
        if (e.name == "__juce__complete" && (int) e.payload().getProperty ("promiseId", {}) == id)
            answerAt = i;
    }
    ASSERT_GE (retryAt, 0);
    EXPECT_LT (retryAt, answerAt);
}

TEST (ApiRequest, AGetWithABodyGoesOutAsAPostAndIsNotRetriedAsAGet)
{
    AttachedBridge b;
    auto& standin = Standin::shared();
    standin.control ("clear-requests");
    // The second answer is there to catch a retry: if the call were sent again, the page would get
    // 200 instead of 500.
    standin.script ("*", "/api/bridge/search", { Answer (500).body ("oops"), Answer (200).body ("[]") });

    const auto answer = b.answer (b.call ("api_request", { request (R"({"path": "/api/bridge/search", "method": "get", "body": {"q": "kick"}})") }));
    EXPECT_EQ ((int) answer.getProperty ("status", {}), 500);
    const auto sent = sentTo ("/api/bridge/search");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].method, "POST");
    EXPECT_EQ (sent[0].bodyText(), R"({"q": "kick"})");
    EXPECT_TRUE (b.view->eventsNamed ("retry").empty());

    struct Case
    {
        const char* request;
        const char* method;
    };
    // An empty text and null count as no body, so the GET stays. Other methods keep their name and
    // their case even with a body.
    const Case cases[] = {
        { R"({"method": "GET", "body": "x"})", "POST" },
        { R"({"method": "GET", "body": ""})", "GET" },
        { R"({"method": "GET", "body": null})", "GET" },
        { R"({"method": "GET"})", "GET" },
        { R"({"method": "HEAD", "body": {"a": 1}})", "HEAD" },
        { R"({"method": "delete", "body": {"a": 1}})", "delete" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (readApiRequest (request (c.request)).call.method, c.method) << c.request;
}

// The answer is held back for 300 ms, so the page's view is replaced while the call is still under
// way. Neither the old view nor the new one may then receive the answer.
TEST (ApiRequest, AnAnswerAfterTheEditorClosedIsLoggedButNotDelivered)
{
    AttachedBridge b;
    Standin::shared().script ("GET", "/api/bridge/slow", { Answer (200).body ("{\"done\": true}").delay (300) });
    auto* first = b.view;
    const int id = b.call ("api_request", { request (R"({"path": "/api/bridge/slow"})") });
    b.attachNewView();

    // The log line shows that the call has finished. Pumping what is still queued afterwards gives
    // a wrongly delivered answer time to arrive; without it the checks for emptiness could pass
    // too early.
    ASSERT_TRUE (test::pumpUntil ([]
                                  { return logLineAbout ("/api/bridge/slow").startsWith ("GET"); }));
    test::pumpPending();
    EXPECT_TRUE (first->answersFor (id).empty());
    EXPECT_TRUE (b.view->answersFor (id).empty());
}

TEST (ApiLog, AnEntryIsCutAtItsCapAndStaysOneLine)
{
    // With the nine characters of "cap-exact" and the final "!", this makes an entry of exactly
    // the cap. The case with "!?" is one longer, so it loses the "?" and gains three dots, which
    // come on top of the cap.
    const auto atCap = repeated ("a", maxLogEntryChars - 10);
    // 21 characters 60000 times, or 1260000 in all, with a line break in each repeat.
    const auto huge = juce::String::repeatedString ("type\nfrom the server ", 60000);
    const struct
    {
        const char* what;
        juce::String text;
        juce::String expected;
    } cases[] = {
        { "a short entry is kept", "cap-short entry", "cap-short entry" },
        { "an entry of exactly the cap is kept", "cap-exact" + atCap + "!", "cap-exact" + atCap + "!" },
        { "one character more is cut", "cap-over1" + atCap + "!?", "cap-over1" + atCap + "!..." },
        { "a megabyte of server text is cut and stays on one line", "cap-huge " + huge, ("cap-huge " + huge).substring (0, maxLogEntryChars).replace ("\n", " ") + "..." },
    };

    for (const auto& c : cases)
    {
        logApi (c.text);
        // The first nine characters differ from case to case, so they are enough to find the
        // entry.
        EXPECT_EQ (logLineAbout (c.text.substring (0, 9)), c.expected) << c.what;
    }
}

// Keys beyond the twenty-fifth are dropped without any sign: of k0 to k29 the summary ends at k24.
TEST (JsonShape, SummarisesTwoLevelsAndAtMostTwentyFiveKeys)
{
    juce::String thirty ("{");
    for (int i = 0; i < 30; ++i)
        thirty << (i > 0 ? "," : "") << "\"k" << i << "\": 1";
    thirty << "}";
    juce::String firstTwentyFive ("{");
    for (int i = 0; i < 25; ++i)
        firstTwentyFive << (i > 0 ? "," : "") << "k" << i;
    firstTwentyFive << "}";

    struct Case
    {
        juce::String json;
        int depth;
        juce::String shape;
    };
    // The depth counts the levels below the top one: with 2, a, b and c are listed, but not the d
    // inside c. Below 0 the summary is empty, and a plain value has none, so its key stands alone.
    const Case cases[] = {
        { thirty, 2, firstTwentyFive },
        { R"([{"a": 1, "b": {"c": 1}}, {"z": 1}])", 2, "[{a,b:{c}}]" },
        { R"({"a": {"b": {"c": {"d": 1}}}})", 2, "{a:{b:{c}}}" },
        { R"({"a": []})", 2, "{a:[]}" },
        { R"({})", 2, "{}" },
        { R"([])", 2, "[]" },
        { R"({"a": 1})", -1, "" },
        { R"("text")", 2, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (describeJsonShape (juce::JSON::parse (c.json), c.depth), c.shape) << c.json;
}

// The store gets its time from the lambda, so the test moves the clock by hand. Age alone removes
// nothing; old bodies are dropped when another is put.
TEST (BodyStore, ExpiredBodiesGoOnlyWhenANewOneIsPut)
{
    juce::int64 now = 1000000;
    BodyStore store ([&]
                     { return now; });

    const auto first = store.putBody ("first");
    // Older than the limit of 60000, yet still there, because nothing was put in between.
    now += 61000;
    EXPECT_EQ (store.takeBody (first).value_or ("gone"), "first");

    const auto second = store.putBody ("second");
    // An age of exactly 60000 when the third body is put still keeps the second.
    now += 60000;
    const auto third = store.putBody ("third");
    EXPECT_EQ (store.takeBody (second).value_or ("gone"), "second");

    // One past the limit, so putting the fourth body drops the third.
    now += 60001;
    store.putBody ("fourth");
    EXPECT_EQ (store.takeBody (third).value_or ("gone"), "gone");
    EXPECT_NE (first, second);
}
} // namespace zb

namespace zb
{
// The view is replaced before the first answer is handled. The retry notice goes to the view
// attached when it is sent, while the answer belongs to the view that made the call and is
// dropped.
TEST (ApiRequest, ARetryNoticeOfAnOldCallReachesTheNextEditorButItsAnswerDoesNot)
{
    test::AttachedBridge b;
    test::Standin::shared().script ("GET", "/api/bridge/flaky", { test::Answer (503).body ("busy"), test::Answer (200).body ("{}") });
    auto* first = b.view;
    const int id = b.call ("api_request", { juce::JSON::parse (R"({"path": "/api/bridge/flaky", "requestId": "old"})") });
    b.attachNewView();

    // Waits for the notice first, then for the logged 200 of the second attempt; only after that
    // does a missing answer prove anything.
    ASSERT_TRUE (test::pumpUntil ([&]
                                  { return ! b.view->eventsNamed ("retry").empty(); }));
    ASSERT_TRUE (test::pumpUntil ([&]
                                  { return logLineAbout ("/api/bridge/flaky").contains ("200"); }));
    test::pumpPending();
    EXPECT_EQ (b.view->eventsNamed ("retry")[0].getProperty ("requestId", {}).toString(), "old");
    EXPECT_TRUE (first->eventsNamed ("retry").empty());
    EXPECT_TRUE (first->answersFor (id).empty());
    EXPECT_TRUE (b.view->answersFor (id).empty());
}

// The slow call is made first and must still be answered last, which shows that one waiting call
// doesn't hold up the next.
TEST (ApiRequest, AnswersLeaveInTheOrderTheCallsFinish)
{
    test::AttachedBridge b;
    test::Standin::shared().script ("GET", "/api/bridge/slower", { test::Answer (200).body ("[1]").delay (2000) });
    test::Standin::shared().script ("GET", "/api/bridge/faster", { test::Answer (200).body ("[2]") });
    const int slow = b.call ("api_request", { juce::JSON::parse (R"({"path": "/api/bridge/slower"})") });
    const int fast = b.call ("api_request", { juce::JSON::parse (R"({"path": "/api/bridge/faster"})") });
    // The slow answer is held long enough that a loaded machine still finishes the fast call first.
    b.answer (fast);
    b.answer (slow);

    // Read once both answers are in. Only completions are collected, so other events between them
    // don't matter.
    std::vector<int> order;
    for (const auto& e : b.view->events)
        if (e.name == "__juce__complete")
            order.push_back ((int) e.payload().getProperty ("promiseId", {}));
    EXPECT_EQ (order, (std::vector<int> { fast, slow }));
}
} // namespace zb
