#include "net/http/PerformOnce.h"
#include "net/http/RequestRegistry.h"

#include "Standin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace zb::net;
using zb::test::Answer;
using zb::test::Standin;

namespace
{
Standin& standin() { return Standin::sharedRunning(); }

struct StandinTest : ::testing::Test
{
    void SetUp() override { standin().reset(); }
};

// The operating system name is read at run time, so the expectation holds on whichever platform
// runs the tests.
juce::String expectedUserAgent()
{
    return "ZembrolinePlugin/1.0.0 (" + juce::SystemStats::getOperatingSystemName() + ")";
}
} // namespace

//==============================================================================
// What goes on the wire: request line, header order and body, for each way a request is built.
struct WireCase
{
    // Becomes the last part of the test's name, so it must be unique within the table and use only
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    const char* method;
    const char* target;
    const char* body;
    const char* contentType;
    juce::StringArray headers;

    // The whole request line, whose method may differ from the one asked for: the row with a GET
    // and the body "x=1" expects "POST /api/odd HTTP/1.1".
    const char* expectedLine;
    // Compared as an ordered list, so a header that is missing, added or moved fails the row.
    juce::StringArray expectedHeaderNames;
    const char* expectedBody;
};

// Joins the reset from StandinTest with one WireCase per test, so no row sees the requests of
// another.
class RequestOnTheWire : public StandinTest, public ::testing::WithParamInterface<WireCase>
{
};

TEST_P (RequestOnTheWire, sendsExactlyThisRequest)
{
    auto& c = GetParam();
    // Answers are scripted by path without the query: "/api/library?limit=20&cursor=a%20b" is
    // scripted as "/api/library". The "*" matches whichever method goes out, which matters for the
    // GET that is sent as a POST.
    auto path = juce::String (c.target).upToFirstOccurrenceOf ("?", false, false);
    standin().script ("*", path, { Answer (200).body ("fine") });

    HttpRequest request;
    request.method = c.method;
    request.url = juce::URL (standin().url (c.target));
    // A juce::String built straight from a char pointer expects ASCII, so fromUTF8 is needed to
    // turn the bytes c3 a9 into the single character é.
    request.body = juce::String::fromUTF8 (c.body);
    request.contentType = c.contentType;
    request.headers = c.headers;

    auto response = performOnce (request);
    ASSERT_EQ (response.status, 200) << response.error;
    EXPECT_EQ (response.body, "fine");

    auto recorded = standin().requests (1);
    // Must stop the test on failure, because recorded[0] is read next.
    ASSERT_EQ (recorded.size(), 1u);
    auto& r = recorded[0];
    EXPECT_EQ (r.requestLine, c.expectedLine);
    EXPECT_EQ (r.headerNames(), c.expectedHeaderNames);
    EXPECT_EQ (r.header ("User-Agent"), expectedUserAgent());
    EXPECT_EQ (r.bodyText(), juce::String::fromUTF8 (c.expectedBody));
    // Whether the header belongs there is already settled by the list of names; this checks its
    // value. It has to count bytes, not characters: the utf8 row has 14 characters but 17 bytes,
    // as é takes two and the note sign three.
    if (r.hasHeader ("Content-Length"))
    {
        EXPECT_EQ (r.header ("Content-Length").getIntValue(), (int) r.body.getSize());
    }
    // Splits each line at its first colon, so "Authorization: Bearer t0k" is looked up as
    // "Authorization" and must have arrived with the value "Bearer t0k".
    for (auto& line : c.headers)
        EXPECT_EQ (r.header (line.upToFirstOccurrenceOf (":", false, false)), line.fromFirstOccurrenceOf (": ", false, false));
}

// The order matters: rows using these headers expect them in this sequence, after Host and before
// User-Agent.
static const juce::StringArray apiHeaders { "Authorization: Bearer t0k", "Accept: application/json", "X-Zembroline-Client: plugin" };

// The rows pin down when body headers appear. Content-Type is expected only if both the body and
// the type are non-empty: the empty POST loses its type, and the PATCH with "raw" has none to
// send. Content-Length is expected with every non-empty body and also for the empty POST, but not
// for the GET and DELETE rows without a body.
INSTANTIATE_TEST_SUITE_P (
    HttpRequests,
    RequestOnTheWire,
    ::testing::Values (
        WireCase { "plainGet", "GET", "/api/account", "", "", apiHeaders, "GET /api/account HTTP/1.1", { "Host", "Authorization", "Accept", "X-Zembroline-Client", "User-Agent" }, "" },
        WireCase { "getKeepsItsQuery", "GET", "/api/library?limit=20&cursor=a%20b", "", "", {}, "GET /api/library?limit=20&cursor=a%20b HTTP/1.1", { "Host", "User-Agent" }, "" },
        WireCase { "jsonPostKeepsQueryInUrlAndSendsOnlyTheBody", "POST", "/api/tools/run?dry=1", "{\"a\":1}", "application/json", apiHeaders, "POST /api/tools/run?dry=1 HTTP/1.1", { "Host", "Authorization", "Accept", "X-Zembroline-Client", "User-Agent", "Content-Type", "Content-Length" }, "{\"a\":1}" },
        WireCase { "postWithEmptyBodyIsStillAPost", "POST", "/api/ping", "", "application/json", {}, "POST /api/ping HTTP/1.1", { "Host", "User-Agent", "Content-Length" }, "" },
        WireCase { "getWithBodyGoesOutAsPost", "GET", "/api/odd", "x=1", "application/x-www-form-urlencoded", {}, "POST /api/odd HTTP/1.1", { "Host", "User-Agent", "Content-Type", "Content-Length" }, "x=1" },
        WireCase { "deleteWithoutBody", "DELETE", "/api/library/7", "", "", {}, "DELETE /api/library/7 HTTP/1.1", { "Host", "User-Agent" }, "" },
        WireCase { "putWithBody", "PUT", "/api/library/7", "{\"name\":\"Bass\"}", "application/json", {}, "PUT /api/library/7 HTTP/1.1", { "Host", "User-Agent", "Content-Type", "Content-Length" }, "{\"name\":\"Bass\"}" },
        WireCase { "bodyWithoutContentTypeSendsNone", "PATCH", "/api/x", "raw", "", {}, "PATCH /api/x HTTP/1.1", { "Host", "User-Agent", "Content-Length" }, "raw" },
        WireCase { "utf8BodyIsSentAsUtf8", "POST", "/api/name", "{\"n\":\"Caf\xc3\xa9 \xe2\x99\xab\"}", "application/json", {}, "POST /api/name HTTP/1.1", { "Host", "User-Agent", "Content-Type", "Content-Length" }, "{\"n\":\"Caf\xc3\xa9 \xe2\x99\xab\"}" }),
    [] (const auto& info)
    { return std::string (info.param.name); });

//==============================================================================
// What comes back: every answer, error pages included, is a normal value with every header.
struct AnswerCase
{
    const char* name;
    Answer answer;
    const char* method;
    // 0 means that no valid status line was received. A failure after the status line keeps the
    // status that had arrived, such as 503 for the answer cut off in its headers.
    int expectedStatus;
    const char* expectedBody;
    // Empty whenever the answer arrived whole, even for 404 and 500; only a failed transfer sets
    // an error.
    const char* expectedError;
};

class AnswerToResponse : public StandinTest, public ::testing::WithParamInterface<AnswerCase>
{
};

// Scripts one answer for any method, since the rows use GET, POST, DELETE and HEAD, and compares
// status, body and error together so that a partial success cannot pass.
TEST_P (AnswerToResponse, becomesThisResponse)
{
    auto& c = GetParam();
    standin().script ("*", "/api/answer", { c.answer });

    HttpRequest request;
    request.method = c.method;
    request.url = juce::URL (standin().url ("/api/answer"));
    // Lies between the delays in the table: the 400 ms of the slow row must be tolerated, while
    // the 3500 ms of the silent and stalling rows must run into the timeout.
    request.timeoutMs = 2000;

    auto response = performOnce (request);
    EXPECT_EQ (response.status, c.expectedStatus);
    EXPECT_EQ (response.body, c.expectedBody);
    EXPECT_EQ (response.error, c.expectedError);
    // Rows with a status all carry X-First, through withFirstHeader or in their raw text. With
    // status 0 there are no headers to look for. The lower-case key also shows that lookup ignores
    // case.
    if (c.expectedStatus != 0)
    {
        EXPECT_EQ (response.headers["x-first"], "kept") << "the first header after the status line must survive";
    }
}

// Adds X-First before a row chains on its body or fault, which keeps it the first header the row
// sets.
static Answer withFirstHeader (int status) { return std::move (Answer (status).header ("X-First", "kept")); }

// The expected error depends on when the transfer fails. Before a valid status line, a drop,
// garbage or silence all give noConnection. After it, a dropped connection gives interrupted and
// silence gives timedOut. The body is then empty even if part of it had arrived, as in
// droppedMidBody, so callers never get a truncated text.
INSTANTIATE_TEST_SUITE_P (
    HttpRequests,
    AnswerToResponse,
    ::testing::Values (
        AnswerCase { "ok", withFirstHeader (200).body ("{\"ok\":true}"), "GET", 200, "{\"ok\":true}", "" },
        AnswerCase { "notFoundIsAResultNotAnError", withFirstHeader (404).body ("{\"error\":\"nope\"}"), "GET", 404, "{\"error\":\"nope\"}", "" },
        AnswerCase { "serverErrorPageIsRead", withFirstHeader (500).body ("<h1>oops</h1>"), "POST", 500, "<h1>oops</h1>", "" },
        AnswerCase { "noContent", withFirstHeader (204), "DELETE", 204, "", "" },
        AnswerCase { "headHasNoBody", withFirstHeader (200).body ("ignored"), "HEAD", 200, "", "" },
        AnswerCase { "chunkedBody", withFirstHeader (200).body ("abcdefghij").chunked().slowBody (3, 0), "GET", 200, "abcdefghij", "" },
        AnswerCase { "slowBodyWithinTheTimeoutIsNotAborted", withFirstHeader (200).body ("0123456789").slowBody (2, 400), "GET", 200, "0123456789", "" },
        AnswerCase { "droppedBeforeTheStatus", Answer().drop ("beforeStatus"), "GET", 0, "", errors::noConnection },
        AnswerCase { "malformedStatusLine", Answer().raw ("SPEAK FRIEND\r\n\r\n"), "GET", 0, "", errors::noConnection },
        AnswerCase { "silentLongerThanTheTimeout", Answer().delay (3500), "GET", 0, "", errors::noConnection },
        AnswerCase { "droppedAfterTheStatusLine", Answer().raw ("HTTP/1.1 503 Service Unavailable\r\nX-First: kept\r\n"), "GET", 503, "", errors::interrupted },
        AnswerCase { "silentAfterTheStatusLine", Answer().raw ("HTTP/1.1 200 OK\r\nX-First: kept\r\n", 3500), "GET", 200, "", errors::timedOut },
        AnswerCase { "droppedAfterTheHeaders", withFirstHeader (200).body ("0123456789").drop ("afterHeaders"), "GET", 200, "", errors::interrupted },
        AnswerCase { "droppedMidBody", withFirstHeader (200).body ("0123456789").drop ("midBody"), "GET", 200, "", errors::interrupted },
        AnswerCase { "bodyStallsLongerThanTheTimeout", withFirstHeader (200).body ("0123456789").slowBody (5, 3500), "GET", 200, "", errors::timedOut }),
    [] (const auto& info)
    { return std::string (info.param.name); });

// "Vary" and "vary" count as one header, whose values are joined in order of arrival into "Accept,
// Origin". The method is left unset and only GET is scripted, so this also relies on GET being the
// default.
TEST_F (StandinTest, repeatedResponseHeadersAreJoinedAndNamesIgnoreCase)
{
    standin().script ("GET", "/api/h", { Answer (200).header ("Vary", "Accept").header ("vary", "Origin").header ("Content-Range", "bytes 0-1/9") });

    HttpRequest request;
    request.url = juce::URL (standin().url ("/api/h"));
    auto response = performOnce (request);

    EXPECT_EQ (response.headers["VARY"], "Accept, Origin");
    EXPECT_EQ (response.headers["content-range"], "bytes 0-1/9");
}

TEST_F (StandinTest, aLargeBodyArrivesWhole)
{
    juce::MemoryBlock big;
    // The fixed seed gives the same body on every run, so a failure can be repeated. Varied
    // letters make a lost, repeated or swapped block show up in the comparison, which a body of
    // one repeated letter might hide.
    juce::Random random (7);
    // Offsets into the alphabet by 0 to 25 and appends the single byte found there, for example
    // "c" for 2. No terminating zero is copied, so the result is 300000 plain letters that
    // toString() returns unchanged.
    for (int i = 0; i < 300000; ++i)
        big.append ("abcdefghijklmnopqrstuvwxyz" + random.nextInt (26), 1);
    standin().script ("GET", "/api/big", { Answer (200).bodyBytes (big) });

    HttpRequest request;
    request.url = juce::URL (standin().url ("/api/big"));
    auto response = performOnce (request);

    ASSERT_EQ (response.status, 200);
    EXPECT_EQ (response.body, big.toString());
}

TEST_F (StandinTest, aClosedPortIsNoConnection)
{
    // Port 0 lets the system choose a free port. The number has to be read while the socket is
    // open; closing it then leaves a port on which nothing listens, so the connection is refused.
    juce::StreamingSocket probe;
    ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
    auto port = probe.getBoundPort();
    probe.close();

    HttpRequest request;
    request.url = juce::URL ("http://127.0.0.1:" + juce::String (port) + "/api/account");
    auto response = performOnce (request);

    EXPECT_EQ (response.status, 0);
    EXPECT_EQ (response.error, errors::noConnection);
    EXPECT_TRUE (response.body.isEmpty());
}

//==============================================================================
TEST_F (StandinTest, anUploadSendsFieldsThenTagsThenTheFileAndKeepsTheQuery)
{
    standin().script ("POST", "/api/library/upload", { Answer (201).json (juce::JSON::parse ("{\"id\":\"u1\"}")) });

    // Deletes the file when it goes out of scope, so it has to live until performOnce has read it
    // and its name has been used in the expected body.
    juce::TemporaryFile temp (".wav");
    ASSERT_TRUE (temp.getFile().replaceWithText ("RIFFdata"));

    HttpRequest request;
    request.method = "POST";
    request.url = juce::URL (standin().url ("/api/library/upload?folder=takes"));
    request.headers.add ("Authorization: Bearer t0k");
    // This body and its type are set only to show that uploadFile takes precedence: neither
    // appears in the request expected below.
    request.body = "ignored when uploading";
    request.contentType = "application/json";
    request.uploadFile = temp.getFile();
    request.uploadMimeType = "audio/wav";
    // The quotes in the value must arrive as they are; a field's content is not escaped.
    request.formFields.set ("title", "Take \"one\"");
    request.formFields.set ("kind", "loop");
    request.tags.add ("drums");
    request.tags.add ("120bpm");

    auto response = performOnce (request);
    ASSERT_EQ (response.status, 201) << response.error;

    auto r = standin().requests (1).at (0);
    EXPECT_EQ (r.requestLine, "POST /api/library/upload?folder=takes HTTP/1.1");
    // The sender chooses the boundary, so it is taken from the header and used to build the
    // expected body. Without the right prefix there would be nothing to build on, hence the
    // ASSERT.
    auto type = r.header ("Content-Type");
    ASSERT_TRUE (type.startsWith ("multipart/form-data; boundary="));
    auto boundary = type.fromFirstOccurrenceOf ("boundary=", false, false);
    EXPECT_EQ (r.headerNames(), juce::StringArray ({ "Host", "Authorization", "User-Agent", "Content-Type", "Content-Length" }));

    // Builds one multipart section: the delimiter line, the headers, a blank line, then the
    // content and the line break that belongs to the next delimiter.
    auto part = [&] (const juce::String& headers, const juce::String& content)
    {
        return "--" + boundary + "\r\n" + headers + "\r\n\r\n" + content + "\r\n";
    };
    // The order is fixed: fields as they were set, one "tags" part per tag, then the file. The
    // last delimiter ends in an extra "--", which tells the receiver that no part follows.
    auto expected = part ("Content-Disposition: form-data; name=\"title\"", "Take \"one\"")
                    + part ("Content-Disposition: form-data; name=\"kind\"", "loop")
                    + part ("Content-Disposition: form-data; name=\"tags\"", "drums")
                    + part ("Content-Disposition: form-data; name=\"tags\"", "120bpm")
                    + part ("Content-Disposition: form-data; name=\"file\"; filename=\"" + temp.getFile().getFileName()
                                + "\"\r\nContent-Type: audio/wav\r\nContent-Transfer-Encoding: binary",
                            "RIFFdata")
                    + "--" + boundary + "--\r\n";
    EXPECT_EQ (r.bodyText(), expected);
}

TEST_F (StandinTest, anUploadOfAMissingFileFailsWithoutSending)
{
    HttpRequest request;
    request.method = "POST";
    request.url = juce::URL (standin().url ("/api/library/upload"));
    request.uploadFile = juce::File ("/nonexistent/zembroline/take.wav");

    auto response = performOnce (request);
    EXPECT_EQ (response.status, 0);
    EXPECT_EQ (response.error, errors::uploadUnreadable);
    EXPECT_TRUE (standin().requests().empty());
}

//==============================================================================
// Redirects: up to 5 followed, methods as browsers change them, Authorization kept to its origin.
struct RedirectCase
{
    const char* name;
    const char* method;
    int redirectStatus;
    // Number of redirects scripted, not followed: with 6, the sixth is left as the answer.
    int hops;
    // Applies to the first redirect only; later ones stay on the origin it led to.
    bool toOtherOrigin;

    int expectedStatus;
    const char* expectedFinalMethod;
    // Covers both the body and its Content-Type, which must be kept or dropped together.
    bool expectedFinalBody;
    bool expectedFinalAuthorization;
};

class Redirects : public StandinTest, public ::testing::WithParamInterface<RedirectCase>
{
};

// Builds a chain from /r0 to /r followed by the hop count, sends one request into it and examines
// the first and last requests recorded.
TEST_P (Redirects, areFollowedLikeThis)
{
    auto& c = GetParam();
    // localhost and 127.0.0.1 reach the same stand-in but are different origins.
    auto host = juce::String (c.toOtherOrigin ? "http://localhost:" : "http://127.0.0.1:") + juce::String (standin().httpPort());

    // Only the first Location is absolute; the others are bare paths, to be resolved against the
    // host just reached. With 3 hops to the other origin, /r0 leads to localhost for /r1, and /r2
    // and /r3 stay there, so Authorization must not come back on the later hops.
    for (int i = 0; i < c.hops; ++i)
        standin().script ("*", "/r" + juce::String (i), { Answer (c.redirectStatus).header ("Location", (i == 0 ? host : juce::String()) + "/r" + juce::String (i + 1)).body ("moved") });
    standin().script ("*", "/r" + juce::String (c.hops), { Answer (200).body ("arrived") });

    HttpRequest request;
    request.method = c.method;
    request.url = juce::URL (standin().url ("/r0"));
    request.headers.add ("Authorization: Bearer secret");
    request.headers.add ("X-Zembroline-Client: plugin");
    if (juce::String (c.method) == "POST")
    {
        request.body = "{\"a\":1}";
        request.contentType = "application/json";
    }

    auto response = performOnce (request);
    EXPECT_EQ (response.status, c.expectedStatus);
    // Each redirect has its own body, so "moved" shows that the redirect itself was returned and
    // "arrived" that the end of the chain was reached.
    EXPECT_EQ (response.body, c.expectedStatus == 200 ? "arrived" : "moved");
    EXPECT_TRUE (response.error.isEmpty());

    auto recorded = standin().requests();
    // One request for the start plus one per redirect followed, at most 5: 3 hops give 4 requests,
    // and 6 hops give 6 because /r6 is never asked for.
    ASSERT_EQ ((int) recorded.size(), std::min (c.hops, 5) + 1);
    auto& last = recorded.back();
    EXPECT_EQ (last.method, c.expectedFinalMethod);
    EXPECT_EQ (last.body.getSize() > 0, c.expectedFinalBody);
    EXPECT_EQ (last.hasHeader ("Content-Type"), c.expectedFinalBody);
    EXPECT_EQ (last.hasHeader ("Authorization"), c.expectedFinalAuthorization);
    EXPECT_EQ (last.header ("X-Zembroline-Client"), "plugin");
    // Shows that the header was there at the start, so its absence from the last request is the
    // work of the redirect.
    EXPECT_TRUE (recorded.front().hasHeader ("Authorization"));
}

// 301 and 303 turn a POST into a GET without a body, whereas 307 and 308 repeat method and body
// unchanged. The last two rows mark the limit on either side: 5 hops arrive, and a sixth returns
// its 302 with no error.
INSTANTIATE_TEST_SUITE_P (
    HttpRequests,
    Redirects,
    ::testing::Values (
        RedirectCase { "foundSameOrigin", "GET", 302, 1, false, 200, "GET", false, true },
        RedirectCase { "foundOtherOriginDropsAuthorization", "GET", 302, 1, true, 200, "GET", false, false },
        RedirectCase { "otherOriginDropsAuthorizationOnEveryLaterHop", "GET", 301, 3, true, 200, "GET", false, false },
        RedirectCase { "seeOtherTurnsPostIntoGet", "POST", 303, 1, false, 200, "GET", false, true },
        RedirectCase { "movedTurnsPostIntoGet", "POST", 301, 1, false, 200, "GET", false, true },
        RedirectCase { "temporaryKeepsPostAndBody", "POST", 307, 1, false, 200, "POST", true, true },
        RedirectCase { "permanentKeepsPostAndBody", "POST", 308, 1, false, 200, "POST", true, true },
        RedirectCase { "fiveHopsAreFollowed", "GET", 302, 5, false, 200, "GET", false, true },
        RedirectCase { "theSixthRedirectIsTheAnswer", "GET", 302, 6, false, 302, "GET", false, true }),
    [] (const auto& info)
    { return std::string (info.param.name); });

// A Location with a scheme other than HTTP is not followed. The caller gets the 302 with its
// headers intact, and no second request is made.
TEST_F (StandinTest, aRedirectToAnotherSchemeIsTheAnswer)
{
    standin().script ("GET", "/r0", { Answer (302).header ("Location", "ftp://127.0.0.1/file").body ("moved") });

    HttpRequest request;
    request.url = juce::URL (standin().url ("/r0"));
    auto response = performOnce (request);

    EXPECT_EQ (response.status, 302);
    EXPECT_EQ (response.headers["Location"], "ftp://127.0.0.1/file");
    EXPECT_EQ (standin().requests().size(), 1u);
}

//==============================================================================
// TLS: always verified; the stand-in's CA is trusted only through SSL_CERT_FILE.
TEST_F (StandinTest, httpsIsVerifiedAgainstTheSystemStoreAndSslCertFile)
{
    standin().script ("GET", "/api/account", { Answer (200).body ("secure").repeat (2) });

    HttpRequest request;
    request.url = juce::URL (standin().url ("/api/account", true));

    struct Row
    {
        const char* certFile;
        int expectedStatus;
    };
    // Kept in a variable because toRawUTF8() points into the string, which has to outlive the row
    // that holds the pointer.
    auto ca = standin().caPath();
    for (auto row : { Row { "", 0 }, Row { ca.toRawUTF8(), 200 }, Row { "/nonexistent/ca.pem", 0 } })
    {
        // Set anew before each attempt, so the variable must be read per call. The row that
        // succeeds sits in the middle, which shows that trust gained there does not carry over to
        // the next one.
        setenv ("SSL_CERT_FILE", row.certFile, 1);
        auto response = performOnce (request);
        EXPECT_EQ (response.status, row.expectedStatus) << "SSL_CERT_FILE=" << row.certFile;
        EXPECT_EQ (response.error, row.expectedStatus == 0 ? juce::String (errors::noConnection) : juce::String());
    }
    // The environment belongs to the whole process, so the last path must not stay behind for
    // later tests.
    unsetenv ("SSL_CERT_FILE");

    // Only the attempt with the right CA may get as far as sending a request; the others have to
    // end in the TLS handshake.
    auto recorded = standin().requests();
    ASSERT_EQ (recorded.size(), 1u);
    EXPECT_EQ (recorded[0].scheme, "https");
}

//==============================================================================
// Cancellation through the caller's flag or the registry, before and during an attempt.
struct CancelCase
{
    const char* name;
    bool viaRegistry;
    int cancelAfterMs; // -1: before the call
    Answer answer;

    // Stays 0 unless the status line arrived before the cancellation, as it does in the two 206
    // rows.
    int expectedStatus;
    bool expectedSent;
};

class Cancellation : public StandinTest, public ::testing::WithParamInterface<CancelCase>
{
};

// Runs performOnce on the test's thread while a second thread cancels it, then checks the outcome
// and the time taken.
TEST_P (Cancellation, endsTheAttemptPromptly)
{
    auto& c = GetParam();
    standin().script ("GET", "/api/slow", { c.answer });

    std::atomic<bool> flag { false };
    RequestRegistry registry;

    HttpRequest request;
    request.url = juce::URL (standin().url ("/api/slow"));
    // Only one of the two is attached, so each way of cancelling has to work without the other.
    if (c.viaRegistry)
        request.registry = &registry;
    else
        request.cancelFlag = &flag;

    auto cancel = [&]
    {
        if (c.viaRegistry)
            registry.cancelAll();
        else
            flag = true;
    };

    if (c.cancelAfterMs < 0)
        cancel();

    // Waits for the request to be recorded before starting the delay, so the time needed to
    // connect does not count. In rows that cancel before the call the thread ends at once, which
    // lets the join below serve every row.
    std::thread canceller ([&]
                           {
        if (c.cancelAfterMs >= 0)
        {
            standin().requests (1); // the request has reached the server
            std::this_thread::sleep_for (std::chrono::milliseconds (c.cancelAfterMs));
            cancel();
        } });

    auto started = std::chrono::steady_clock::now();
    auto response = performOnce (request);
    auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - started).count();
    canceller.join();

    EXPECT_EQ (response.error, errors::cancelled);
    EXPECT_EQ (response.status, c.expectedStatus);
    EXPECT_TRUE (response.body.isEmpty());
    // Allows 1500 ms beyond the moment of cancelling: 1800 ms for the rows that cancel at 300 ms,
    // far less than the whole body would take.
    EXPECT_LT (tookMs, c.cancelAfterMs + 1500) << "the server would have taken 6 s";
    EXPECT_EQ (standin().requests (c.expectedSent ? 1 : 0, 200).size(), c.expectedSent ? 1u : 0u);
    // Frees any answer still held at this gate, and only after the checks, so it cannot be what
    // ended the attempt.
    standin().release ("never");
}

INSTANTIATE_TEST_SUITE_P (
    HttpRequests,
    Cancellation,
    ::testing::Values (
        CancelCase { "flagBeforeConnecting", false, -1, Answer (200), 0, false },
        CancelCase { "registryBeforeConnecting", true, -1, Answer (200), 0, false },
        CancelCase { "flagWhileWaitingForTheAnswer", false, 200, Answer (200).waitFor ("never"), 0, true },
        CancelCase { "registryWhileWaitingForTheAnswer", true, 200, Answer (200).waitFor ("never"), 0, true },
        CancelCase { "flagWhileReadingTheBodyKeepsTheStatus", false, 300, Answer (206).body ("0123456789").slowBody (1, 600), 206, true },
        CancelCase { "registryWhileReadingTheBodyKeepsTheStatus", true, 300, Answer (206).body ("0123456789").slowBody (1, 600), 206, true }),
    [] (const auto& info)
    { return std::string (info.param.name); });

// Covers the registry's whole cycle: cancelAll ends three requests in progress, a fourth is
// refused without being sent, and clearing the flag makes the same registry usable again.
TEST_F (StandinTest, cancelAllStopsEveryOpenRequestAndRefusesNewOnesUntilCleared)
{
    standin().script ("GET", "/api/held", { Answer (200).waitFor ("gate").repeat (3) });
    standin().script ("GET", "/api/after", { Answer (200).body ("again") });

    RequestRegistry registry;
    HttpRequest request;
    request.url = juce::URL (standin().url ("/api/held"));
    request.registry = &registry;

    // Sized in advance because each thread keeps a reference to its element; growing the vector
    // later could move the elements away.
    std::vector<Response> responses (3);
    std::vector<std::thread> threads;
    for (auto& response : responses)
        threads.emplace_back ([&]
                              { response = performOnce (request); });

    // All three must be at the server before cancelAll, otherwise a late one would test refusal
    // instead of interruption.
    ASSERT_EQ (standin().requests (3).size(), 3u);
    auto started = std::chrono::steady_clock::now();
    registry.cancelAll();
    for (auto& t : threads)
        t.join();
    auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - started).count();
    // Opened only after the threads have ended, so it was the cancellation and not an answer that
    // let them return.
    standin().release ("gate");

    EXPECT_LT (tookMs, 500);
    for (auto& response : responses)
    {
        EXPECT_EQ (response.status, 0);
        EXPECT_EQ (response.error, errors::cancelled);
    }

    // The request is shared by the three threads, so it may be changed only now that they are
    // joined.
    request.url = juce::URL (standin().url ("/api/after"));
    EXPECT_EQ (performOnce (request).error, errors::cancelled);
    EXPECT_EQ (standin().requests().size(), 3u) << "nothing is sent while the registry is cancelled";

    registry.cancelled = false;
    auto response = performOnce (request);
    EXPECT_EQ (response.status, 200);
    EXPECT_EQ (response.body, "again");
}
