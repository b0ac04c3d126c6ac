#include "net/PerformOnce.h"
#include "net/RequestRegistry.h"

#include "Standin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace zb::net;
using zb::test::Answer;
using zb::test::Standin;

namespace
{
Standin& standin()
{
    auto& s = Standin::shared();
    EXPECT_TRUE (s.isRunning()) << s.startError();
    return s;
}

struct StandinTest : ::testing::Test
{
    void SetUp() override { standin().reset(); }
};

juce::String expectedUserAgent()
{
    return "ZembrolinePlugin/1.0.0 (" + juce::SystemStats::getOperatingSystemName() + ")";
}
} // namespace

//==============================================================================
// What goes on the wire: request line, header order and body, for each way a request is built.
struct WireCase
{
    const char* name;
    const char* method;
    const char* target;
    const char* body;
    const char* contentType;
    juce::StringArray headers;

    const char* expectedLine;
    juce::StringArray expectedHeaderNames;
    const char* expectedBody;
};

class RequestOnTheWire : public StandinTest, public ::testing::WithParamInterface<WireCase>
{
};

TEST_P (RequestOnTheWire, sendsExactlyThisRequest)
{
    auto& c = GetParam();
    auto path = juce::String (c.target).upToFirstOccurrenceOf ("?", false, false);
    standin().script ("*", path, { Answer (200).body ("fine") });

    HttpRequest request;
    request.method = c.method;
    request.url = juce::URL (standin().url (c.target));
    request.body = juce::String::fromUTF8 (c.body);
    request.contentType = c.contentType;
    request.headers = c.headers;

    auto response = performOnce (request);
    ASSERT_EQ (response.status, 200) << response.error;
    EXPECT_EQ (response.body, "fine");

    auto recorded = standin().requests (1);
    ASSERT_EQ (recorded.size(), 1u);
    auto& r = recorded[0];
    EXPECT_EQ (r.requestLine, c.expectedLine);
    EXPECT_EQ (r.headerNames(), c.expectedHeaderNames);
    EXPECT_EQ (r.header ("User-Agent"), expectedUserAgent());
    EXPECT_EQ (r.bodyText(), juce::String::fromUTF8 (c.expectedBody));
    if (r.hasHeader ("Content-Length"))
        EXPECT_EQ (r.header ("Content-Length").getIntValue(), (int) r.body.getSize());
    for (auto& line : c.headers)
        EXPECT_EQ (r.header (line.upToFirstOccurrenceOf (":", false, false)), line.fromFirstOccurrenceOf (": ", false, false));
}

static const juce::StringArray apiHeaders { "Authorization: Bearer t0k", "Accept: application/json", "X-Zembroline-Client: plugin" };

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
