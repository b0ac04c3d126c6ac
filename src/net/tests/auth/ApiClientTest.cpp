#include "AuthTestSupport.h"

#include <net/api/ApiClient.h>

using namespace zb;
using zb::test::Answer;
using zb::test::Standin;

namespace
{
TEST (MimeTypeFor, namesTheTypeByTheExtensionAfterTheLastBackslash)
{
    // The extension is matched without regard to case and starts at the last dot, so "a.b.Mp3" is
    // audio/mpeg. In "C:\old.takes\loop" the last dot belongs to the folder, which leaves the file
    // without an extension and gives it the fallback type.
    const std::pair<const char*, const char*> cases[] = {
        { "C:\\Music\\Song.WAV", "audio/wav" },
        { "take.midi", "audio/midi" },
        { "a.b.Mp3", "audio/mpeg" },
        { "C:\\old.takes\\loop", "application/octet-stream" },
        { "clip.mov", "video/quicktime" },
        { "notes.txt", "text/plain" },
        { "archive.zip", "application/zip" },
        { "weird.xyz", "application/octet-stream" },
        { "noextension", "application/octet-stream" },
        { "trailingdot.", "application/octet-stream" },
    };

    for (auto& [path, mime] : cases)
        EXPECT_EQ (net::mimeTypeFor (path), mime) << path;
}

/** A manager signed in at the stand-in, so the API calls have a token to send. */
class Api : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto& s = Standin::shared();
        ASSERT_TRUE (s.isRunning()) << s.startError();
        s.reset();
        store = zb::test::secretStoreOrSkip();

        // The skip leaves SetUp before the manager is made, which is why TearDown has to cope with
        // a null one.
        if (store == nullptr)
            GTEST_SKIP() << "no Secret Service here";

        // The token must be in the store before the manager is made, because it signs in from what
        // it finds there.
        store->store (zb::test::issueRefreshToken());
        h.make (store);
        // Start-up sends a refresh and a profile request from the workers. Waiting for them before
        // clearing the recording keeps them out of the tests' counts.
        ASSERT_TRUE (h.auth->waitForWorkers (10000));
        ASSERT_EQ (h.auth->getState(), net::AuthState::signedIn);
        zb::test::clearRecording();
    }

    void TearDown() override
    {
        if (h.auth == nullptr)
            return;

        // The workers finish first, since one still running could store a rotated token after the
        // clear or write to the log after the check below.
        EXPECT_TRUE (h.auth->waitForWorkers (10000));
        store->clear();

        EXPECT_FALSE (zb::test::holdsIssuedToken (zb::test::LogCapture::shared().all()));
    }

    net::Response call (net::ApiCall c) { return net::callApi (*h.auth, c, {}, nullptr); }

    std::shared_ptr<net::CredentialStore> store;
    zb::test::Harness h;
};

TEST_F (Api, resolvesPathsAndQueriesAgainstTheApiBase)
{
    const auto base = Standin::shared().url ("");
    auto query = juce::JSON::parse (R"({"ids": [1, 2], "limit": 20, "cursor": null})");
    // JSON has no way to write undefined, so the property is added by hand. Both it and the null
    // cursor must be missing from the query, while the array becomes one ids pair per element.
    query.getDynamicObject()->setProperty ("skipped", juce::var::undefined());

    // A path without a leading slash gets one, and a full URL is passed on as written, even with
    // its scheme in capitals.
    EXPECT_EQ (net::apiUrl (*h.auth, "account", {}).toString (true), base + "/account");
    EXPECT_EQ (net::apiUrl (*h.auth, "/api/library", query).toString (true), base + "/api/library?ids=1&ids=2&limit=20");
    EXPECT_EQ (net::apiUrl (*h.auth, "HTTPS://cdn.example.com/x?a=1", {}).toString (true), "HTTPS://cdn.example.com/x?a=1");
}

TEST_F (Api, sendsTheTokenTheClientHeadersAndTheBodyAsGiven)
{
    struct Case
    {
        juce::var body;
        const char* sent;
        const char* contentType;
    };

    // A string body goes out as it is, without JSON quotes; an object is written as one-line JSON.
    // A void body sends nothing and so has no Content-Type either.
    const Case cases[] = {
        { "hello", "hello", "application/json" },
        { juce::JSON::parse (R"({"a": [1, true]})"), R"({"a": [1, true]})", "application/json" },
        { juce::var(), "", "" },
    };

    for (auto& c : cases)
    {
        zb::test::clearRecording();
        net::ApiCall api;
        api.method = "post";
        api.path = "/api/echo";
        api.body = c.body;
        Standin::shared().script ("POST", "/api/echo", { Answer (200).json (zb::test::settings ({ { "ok", true } })) });

        auto r = call (api);
        EXPECT_EQ (r.status, 200);

        auto seen = Standin::shared().requests (1);
        ASSERT_EQ (seen.size(), 1u);
        EXPECT_EQ (seen[0].method, "POST");
        EXPECT_EQ (seen[0].bodyText(), c.sent);
        EXPECT_EQ (seen[0].header ("Content-Type"), c.contentType);
        // A failed EXPECT_TRUE prints just the expression, where EXPECT_EQ would print both values
        // and with them the token.
        EXPECT_TRUE (seen[0].header ("Authorization") == "Bearer " + h.auth->getAccessToken (false));
        EXPECT_EQ (seen[0].header ("Accept"), "application/json");
        EXPECT_EQ (seen[0].header ("X-Zembroline-Client"), "plugin");
        EXPECT_TRUE (seen[0].header ("User-Agent").startsWith ("ZembrolinePlugin/1.0.0 ("));
    }
}

TEST_F (Api, aRefusedTokenIsRefreshedOnceAndTheCallRepeatedOnce)
{
    const auto before = h.auth->getAccessToken (false);
    // The two answers are used in order: the 401 for the first attempt, the 200 for the repeat.
    Standin::shared().script ("GET", "/api/thing", { Answer (401), Answer (200).body ("{\"fine\":1}") });

    net::ApiCall api;
    api.path = "/api/thing";
    auto r = call (api);
    EXPECT_EQ (r.status, 200);
    EXPECT_EQ (r.body, "{\"fine\":1}");

    // Three requests in a fixed order: the refused call, the refresh it causes, and the repeat.
    auto seen = Standin::shared().requests (3);
    ASSERT_EQ (seen.size(), 3u);
    EXPECT_EQ (seen[0].path, "/api/thing");
    EXPECT_EQ (seen[1].path, "/oidc/token");
    EXPECT_EQ (seen[2].path, "/api/thing");
    EXPECT_TRUE (seen[0].header ("Authorization") == "Bearer " + before);
    EXPECT_FALSE (seen[2].header ("Authorization") == "Bearer " + before) << "the repeat carries the new token";
}

TEST_F (Api, aTokenRefusedTwiceGivesABare401)
{
    Standin::shared().script ("GET", "/api/thing", { Answer (401).body ("first"), Answer (401).body ("second") });

    net::ApiCall api;
    api.path = "/api/thing";
    auto r = call (api);
    EXPECT_EQ (r.status, 401);
    // The caller gets neither "first" nor "second", nor a header of either answer, only the
    // status.
    EXPECT_TRUE (r.body.isEmpty());
    EXPECT_EQ (r.headers.size(), 0);
    // The third request is the refresh between the two attempts; a further repeat would raise the
    // count for this path above 2.
    EXPECT_EQ (zb::test::requestsTo (Standin::shared().requests (3), "/api/thing").size(), 2u);
}

TEST_F (Api, signedOutCallsAndUploadsAnswer401WithoutSendingAnything)
{
    h.auth->signOut();
    // Signing out sends a revocation from a worker. It has to be over before the recording is
    // cleared, or the count of 0 at the end would fail.
    ASSERT_TRUE (h.auth->waitForWorkers (10000));
    zb::test::clearRecording();

    const juce::String paths[] = {
        "/api/account",
        Standin::shared().url ("/api/elsewhere", true), // a full URL to another origin needs a sign-in too
    };

    for (auto& path : paths)
    {
        net::ApiCall api;
        api.path = path;
        auto r = call (api);
        EXPECT_EQ (r.status, 401) << path;
        EXPECT_EQ (r.body, net::unauthenticatedBody) << path;
    }

    // The file really exists, so the 401 can come only from the missing sign-in.
    auto file = juce::File::createTempFile (".wav");
    file.replaceWithText ("x");
    auto u = net::uploadToLibrary (*h.auth, file, "audio/wav", {}, {});
    EXPECT_EQ (u.status, 401);
    // Unlike callApi, which answers with unauthenticatedBody, a refused upload has an empty body.
    EXPECT_TRUE (u.body.isEmpty());
    file.deleteFile();

    EXPECT_EQ (Standin::shared().requests().size(), 0u);
}

// An origin is scheme, host and port together, so a change in one of them is enough to withhold
// the token. The first call changes scheme and port, the redirect changes only the host.
TEST_F (Api, theTokenNeverLeavesTheApiOriginNeitherByAFullUrlNorByARedirect)
{
    auto& s = Standin::shared();
    s.trustCa();

    // The same stand-in on its HTTPS port is another origin.
    net::ApiCall foreign;
    foreign.path = s.url ("/api/elsewhere", true);
    s.script ("GET", "/api/elsewhere", { Answer (200).body ("ok") });
    EXPECT_EQ (call (foreign).status, 200);

    // "localhost" is another host than the API base's 127.0.0.1.
    net::ApiCall redirected;
    redirected.path = "/api/moved";
    s.script ("GET", "/api/moved", { Answer (302).header ("Location", "http://localhost:" + juce::String (s.httpPort()) + "/api/landing") });
    s.script ("GET", "/api/landing", { Answer (200).body ("landed") });
    EXPECT_EQ (call (redirected).body, "landed");

    auto seen = s.requests (3);
    ASSERT_EQ (seen.size(), 3u);
    EXPECT_FALSE (seen[0].hasHeader ("Authorization")) << "a full URL to another origin";
    EXPECT_TRUE (seen[1].hasHeader ("Authorization")) << "the API origin itself";
    EXPECT_FALSE (seen[2].hasHeader ("Authorization")) << "a redirect to another origin";
}

TEST_F (Api, uploadsTheFieldsTagsAndFileAsOneMultipartBodyTheServiceCanCheckByteForByte)
{
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("zb upload test.wav");
    juce::MemoryBlock bytes;

    // Appends the first byte of i in memory, which on a little-endian machine is its low byte. The
    // 256 values repeat 273 times (69888 bytes) and 112 more bytes follow, from 0 to 111.
    for (int i = 0; i < 70000; ++i)
        bytes.append (&i, 1); // every byte value, CRLFs and dashes included

    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    juce::StringPairArray fields;
    fields.set ("workspaceId", "00000000-0000-0000-0000-000000000000");
    fields.set ("metadataJson", R"({"bpm": 120})");
    juce::ChildProcess sum;
    // A separate program computes the expected hash, so it doesn't depend on the code under test.
    // Its output starts with the hash and a space; the path is an argument of its own, so the
    // spaces in the file name don't split it.
    ASSERT_TRUE (sum.start (juce::StringArray { "sha256sum", file.getFullPathName() }));
    const auto sha256 = sum.readAllProcessOutput().upToFirstOccurrenceOf (" ", false, false);

    auto r = net::uploadToLibrary (*h.auth, file, net::mimeTypeFor (file.getFullPathName()), fields, { "zembroline-plugin", "drums" });
    // Deleted before the checks, because a failing ASSERT returns at once and would leave the file
    // behind.
    file.deleteFile();

    ASSERT_EQ (r.status, 201) << r.body;
    auto answer = juce::JSON::parse (r.body);
    // The fields keep the order in which they were set, each tag is a part of its own under the
    // same name, and the file comes last.
    EXPECT_EQ (juce::JSON::toString (answer["order"], true), R"(["workspaceId", "metadataJson", "tags", "tags", "file"])");
    EXPECT_EQ (answer["fields"]["metadataJson"].toString(), R"({"bpm": 120})");
    EXPECT_EQ (juce::JSON::toString (answer["tags"], true), R"(["zembroline-plugin", "drums"])");

    auto part = answer["files"][0];
    EXPECT_EQ (part["field"].toString(), "file");
    EXPECT_EQ (part["name"].toString(), "zb upload test.wav");
    EXPECT_EQ (part["contentType"].toString(), "audio/wav");
    EXPECT_EQ ((int) part["size"], 70000);
    EXPECT_EQ (part["sha256"].toString(), sha256);

    // The recording can't carry these bytes as text, so the service reports what it was sent.
    EXPECT_EQ (answer["headers"]["X-Zembroline-Client"].toString(), "plugin");
    EXPECT_EQ (answer["headers"]["Accept"].toString(), "application/json");
}

} // namespace
