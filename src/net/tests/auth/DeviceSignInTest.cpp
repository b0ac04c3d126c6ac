#include "AuthTestSupport.h"

using namespace zb;
using zb::test::Answer;
using zb::test::settings;
using zb::test::Standin;

namespace
{
/** Device sign-ins against the stand-in issuer with the fake clock, through the real store. */
class DeviceSignIn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto& s = Standin::shared();
        ASSERT_TRUE (s.isRunning()) << s.startError();
        s.reset();
        store = zb::test::secretStoreOrSkip();

        if (store == nullptr)
            GTEST_SKIP() << "no Secret Service here";

        store->clear();
        h.make (store);
        h.auth->addListener ([this] (juce::var state)
                             { heard.push_back (state); });
        // The clock moves only by sleeps and retry waits, so this is the zero point from which
        // pollTimes() measures.
        start = h.clock.now();
    }

    void TearDown() override
    {
        // The manager exists only once SetUp got past its checks; a skipped test has nothing to
        // shut down.
        if (h.auth == nullptr)
            return;

        // A worker parked in a held clock could not end, so the release has to come before the
        // wait for the workers.
        h.clock.release();
        h.auth->cancelSignIn();
        EXPECT_TRUE (h.auth->waitForWorkers (10000));
        store->clear();
        // LogCapture is never emptied, so this covers the lines logged by the whole process so
        // far, whichever test caused them.
        EXPECT_FALSE (zb::test::holdsIssuedToken (zb::test::LogCapture::shared().all()));
    }

    void issuer (const juce::var& values) { Standin::shared().control ("auth", values); }

    /** Starts a sign-in and waits for its start answer. */
    juce::var begin()
    {
        // The callback replaces this void value, and that is what ends the pump below.
        juce::var answer;
        h.auth->startDeviceSignIn ([&] (juce::var a)
                                   { answer = a; });
        EXPECT_TRUE (zb::test::pumpUntil ([&]
                                          { return ! answer.isVoid(); }));
        return answer;
    }

    /** Waits for the worker to finish and the announcements to arrive. */
    juce::var finish()
    {
        EXPECT_TRUE (h.auth->waitForWorkers (10000));
        // The condition never holds, so this dispatches messages for the full 50 ms of real time;
        // its false result is expected and ignored.
        zb::test::pumpUntil ([]
                             { return false; },
                             50);
        return h.auth->getStateObject();
    }

    /** Fake times of the polls, relative to the start of the sign-in. */
    std::vector<juce::int64> pollTimes()
    {
        // The harness records revocations in the same list, so tests that sign out between
        // sign-ins clear it before they compare times.
        std::vector<juce::int64> out;

        for (auto t : h.onceRequestTimes())
            out.push_back (t - start);

        return out;
    }

    std::shared_ptr<net::CredentialStore> store;
    zb::test::Harness h;
    std::vector<juce::var> heard;
    juce::int64 start = 0;
};

// The one-line form of the whole object: comparing it also pins the order of the properties and
// the absence of any others, such as a message.
juce::String json (const juce::var& v) { return juce::JSON::toString (v, true); }

TEST_F (DeviceSignIn, waitsOneIntervalBeforeEachPollAndFiveMoreAfterEverySlowDown)
{
    issuer (settings ({ { "device", settings ({ { "interval", 1 } }) },
                        { "polls", juce::JSON::parse (R"(["pending", "slow_down", "pending", "grant"])") } }));

    auto answer = begin();
    EXPECT_EQ (json (answer), "{\"code\": \"WDJB-MJHT\", \"url\": \"" + Standin::shared().url ("/activate") + "\", \"completeUrl\": \"" + Standin::shared().url ("/activate?user_code=WDJB-MJHT") + "\", \"expiresIn\": 600}");
    EXPECT_EQ (h.auth->getStateObject()["state"], "pending");
    EXPECT_EQ (h.auth->getStateObject()["code"], "WDJB-MJHT");

    auto state = finish();
    EXPECT_EQ (state["state"], "signed-in");
    EXPECT_EQ (state["user"]["name"], "Ada Lovelace");
    // The interval of 1 s gives the polls at 1000 and 2000. The slow_down answered at 2000 raises
    // it to 6 s, and the pending after it leaves it there, which gives 8000 and 14000.
    EXPECT_EQ (pollTimes(), (std::vector<juce::int64> { 1000, 2000, 8000, 14000 }));
    EXPECT_TRUE (store->load().isFound()) << "the refresh token is kept for every instance";

    auto polls = zb::test::requestsTo (Standin::shared().requests(), "/oidc/token");
    ASSERT_FALSE (polls.empty());
    // The device code differs from one sign-in to the next, so only the text before and after its
    // variable part is compared.
    EXPECT_TRUE (polls[0].bodyText().startsWith ("grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code&device_code=dc-"));
    EXPECT_TRUE (polls[0].bodyText().endsWith ("&client_id=zbtestclient&resource=https%3A%2F%2Fapi.zembroline.test"));

    auto start = zb::test::requestsTo (Standin::shared().requests(), "/oidc/device/auth");
    ASSERT_EQ (start.size(), 1u);
    EXPECT_EQ (start[0].bodyText(), "client_id=zbtestclient&scope=openid%20profile%20email%20offline_access&resource=https%3A%2F%2Fapi.zembroline.test");
}

TEST_F (DeviceSignIn, pollsEverySecondForAnIntervalBelowOneAndEveryFiveWithoutOne)
{
    // Intervals of 0 and -3 are raised to 1 s, and a missing one becomes 5 s. With no poll script
    // the issuer grants the first poll, so a single time per case shows which interval was used.
    for (auto [interval, firstPoll] : { std::pair { juce::var (0), 1000 }, { juce::var (-3), 1000 }, { juce::var(), 5000 } })
    {
        Standin::shared().reset();
        h.onceTimes.clear();
        // The clock runs on from case to case, so the zero point has to move with it.
        start = h.clock.now();
        issuer (settings ({ { "device", settings ({ { "interval", interval } }) } }));
        begin();
        finish();
        EXPECT_EQ (pollTimes(), (std::vector<juce::int64> { firstPoll })) << json (interval);
        h.auth->signOut();
        // The list is cleared only after the workers have ended, so a request made by the sign-out
        // can't land in the next case's times.
        h.auth->waitForWorkers (10000);
        h.onceTimes.clear();
    }
}

TEST_F (DeviceSignIn, anAnswerWithoutCompleteUrlOrLifetimeUsesTheUrlAndSixHundredSeconds)
{
    // The void values take the place of the issuer's own, so the manager has to fill in both
    // fields itself.
    issuer (settings ({ { "device", settings ({ { "verification_uri_complete", juce::var() }, { "expires_in", juce::var() } }) } }));
    auto answer = begin();
    EXPECT_EQ (answer["completeUrl"], answer["url"]);
    EXPECT_EQ ((int) answer["expiresIn"], 600);
}

TEST_F (DeviceSignIn, endsAsExpiredWhenTheCodeOutlivesItsLifetime)
{
    issuer (settings ({ { "device", settings ({ { "interval", 1 }, { "expires_in", 3 } }) }, { "polls", juce::JSON::parse (R"(["pending"])") } }));
    begin();
    auto state = finish();
    EXPECT_EQ (json (state), R"({"state": "signed-out", "message": "expired", "configured": true})");
    // The last scripted poll answer repeats, so the issuer stays at pending. The poll at 3000
    // falls exactly on the 3 s deadline and is still sent; after it the sign-in ends.
    EXPECT_EQ (pollTimes(), (std::vector<juce::int64> { 1000, 2000, 3000 }));
}

TEST_F (DeviceSignIn, endsWithTheIssuersVerdict)
{
    struct Case
    {
        juce::var poll;
        const char* message;
    };

    // Denied and expired have fixed messages. The other errors show the issuer's description, or
    // the bare error code when there is no description.
    const Case cases[] = {
        { "denied", "Sign-in was cancelled in the browser" },
        { "expired", "expired" },
        { juce::JSON::parse (R"({"status": 400, "json": {"error": "invalid_grant", "error_description": "Code already used"}})"), "Sign-in failed: Code already used" },
        { juce::JSON::parse (R"({"status": 400, "json": {"error": "invalid_grant"}})"), "Sign-in failed: invalid_grant" },
    };

    for (auto& c : cases)
    {
        // Puts the issuer back to its defaults, so that the verdict scripted for the previous case
        // can't answer this one.
        Standin::shared().reset();
        juce::Array<juce::var> polls { c.poll };
        issuer (settings ({ { "device", settings ({ { "interval", 1 } }) }, { "polls", polls } }));
        begin();
        auto state = finish();
        EXPECT_EQ (state["state"], "signed-out") << c.message;
        EXPECT_EQ (state["message"], c.message);
        EXPECT_FALSE (store->load().isFound());
    }
}

TEST_F (DeviceSignIn, aBusyIssuerOrNoAnswerWhilePollingIsAWaitNotTheEnd)
{
    issuer (settings ({ { "device", settings ({ { "interval", 1 } }) },
                        { "polls", juce::JSON::parse (R"([{"status": 429, "headers": [["Retry-After", "3"]], "json": {"error": "rate_limited"}},
                                                           {"status": 503, "body": "<html>busy</html>"},
                                                           {"drop": "beforeStatus"},
                                                           "grant"])") } }));
    begin();
    EXPECT_EQ (finish()["state"], "signed-in");
    // Each wait doubles the last (at least the 3 s asked for after the 429).
    EXPECT_EQ (pollTimes(), (std::vector<juce::int64> { 1000, 4000, 10000, 22000 }));
}

TEST_F (DeviceSignIn, pollsWithoutAnAnswerAndABusyIssuerMakeThePollsHalfAsFrequentUpToTheDeadline)
{
    net::Response timedOut;
    timedOut.error = net::errors::timedOut;
    // A status received before the time-out does not make this a usable answer: the 200 must still
    // be treated as a poll without one.
    net::Response cutShort = timedOut;
    cutShort.status = 200;

    struct Case
    {
        const char* what;
        juce::var device;
        const char* polls;
        std::vector<net::Response> canned; // answered before the stand-in's polls
        std::vector<juce::int64> times;
        const char* state;
    };

    const auto everySecond = settings ({ { "interval", 1 } });
    // Three time-outs stretch the 1 s interval to 2, 4 and 8 s: 1000, 3000, 7000, 15000. After one
    // time-out, pending keeps the 2 s (3000, 5000) while slow_down turns them into 7 s (3000,
    // 10000). In the last case the wait of 4 s would double to 8 and end at 12000, so it is cut to
    // the deadline at 10000, where a last poll is still sent.
    const Case cases[] = {
        { "timed-out polls", everySecond, R"(["grant"])", { timedOut, timedOut, timedOut }, { 1000, 3000, 7000, 15000 }, "signed-in" },
        { "a time-out after the status", everySecond, R"(["grant"])", { cutShort }, { 1000, 3000 }, "signed-in" },
        { "polls the issuer drops unanswered", everySecond, R"([{"drop": "beforeStatus"}, {"drop": "beforeStatus"}, "grant"])", {}, { 1000, 3000, 7000 }, "signed-in" },
        { "503 without Retry-After", everySecond, R"([{"status": 503, "body": "busy"}, {"status": 503, "body": "busy"}, "grant"])", {}, { 1000, 3000, 7000 }, "signed-in" },
        { "429 asking for longer than double", everySecond, R"([{"status": 429, "headers": [["Retry-After", "5"]], "json": {}}, "grant"])", {}, { 1000, 6000 }, "signed-in" },
        { "429 asking for less than double", everySecond, R"([{"status": 429, "headers": [["Retry-After", "1"]], "json": {}}, "grant"])", {}, { 1000, 3000 }, "signed-in" },
        { "pending keeps the longer interval", everySecond, R"(["pending", "grant"])", { timedOut }, { 1000, 3000, 5000 }, "signed-in" },
        { "slow_down still adds five seconds", everySecond, R"(["slow_down", "grant"])", { timedOut }, { 1000, 3000, 10000 }, "signed-in" },
        { "no wait passes the deadline", settings ({ { "interval", 4 }, { "expires_in", 10 } }), R"([{"drop": "beforeStatus"}])", {}, { 4000, 10000 }, "signed-out" },
    };

    for (const auto& c : cases)
    {
        Standin::shared().reset();
        {
            // The harness's one-attempt sender reads and changes both lists under this lock.
            std::lock_guard<std::mutex> guard (h.timesLock);
            h.onceTimes.clear();
            h.cannedOnce.assign (c.canned.begin(), c.canned.end());
        }
        start = h.clock.now();
        issuer (settings ({ { "device", c.device }, { "polls", juce::JSON::parse (c.polls) } }));
        begin();
        EXPECT_EQ (finish()["state"], c.state) << c.what;
        EXPECT_EQ (pollTimes(), c.times) << c.what;
        // The next case has to start signed out. A revocation recorded here does no harm, because
        // that case clears the list before it begins.
        h.auth->signOut();
        h.auth->waitForWorkers (10000);
    }
}

TEST_F (DeviceSignIn, aStartThatFailsAnswersTheCallerAndLeavesTheStateAlone)
{
    struct Case
    {
        std::vector<Answer> answers;
        const char* error;
    };

    // The message takes the issuer's description, else its error code, else the HTTP status. A 200
    // that lacks what a sign-in needs is a failure too, hence the text ending in 200, and a
    // dropped connection has a message of its own.
    const Case cases[] = {
        { { Answer (503).body ("<html>down</html>").repeat (4) }, "Sign-in couldn't start: 503" },
        { { Answer (400).json (settings ({ { "error", "invalid_scope" }, { "error_description", "Scope not allowed" } })) }, "Sign-in couldn't start: Scope not allowed" },
        { { Answer (400).json (settings ({ { "error", "invalid_scope" } })) }, "Sign-in couldn't start: invalid_scope" },
        { { Answer (200).json (settings ({ { "user_code", "X" } })) }, "Sign-in couldn't start: 200" },
        { { Answer().drop ("beforeStatus") }, "Couldn't reach Zembroline. Check your connection." },
    };

    for (auto& c : cases)
    {
        Standin::shared().reset();
        Standin::shared().script ("POST", "/oidc/device/auth", c.answers);
        // Drops what earlier cases announced, so the check below speaks for this start alone.
        heard.clear();
        auto answer = begin();
        EXPECT_EQ (json (answer), json (settings ({ { "error", c.error } })));
        // Gives a wrongly sent announcement the time to arrive before the list is checked.
        finish();
        EXPECT_EQ (h.auth->getState(), net::AuthState::signedOut);
        EXPECT_TRUE (heard.empty()) << "no state change is announced";
    }
}

TEST_F (DeviceSignIn, withoutAClientIdAnswersAtOnceOnTheCallersThread)
{
    auto config = zb::test::Harness::standinConfig();
    config.clientId = "";
    // Replaces the manager made in SetUp; the listener was added to that one, so this one has
    // none.
    h.make (store, config);

    juce::var answer;
    h.auth->startDeviceSignIn ([&] (juce::var a)
                               { answer = a; });
    // No message has been dispatched since the call, so the callback must have run before
    // startDeviceSignIn() returned.
    EXPECT_EQ (answer["error"], "This build has no Zembroline sign-in app configured (ZEMBROLINE_LOGTO_CLIENT_ID).");
    EXPECT_EQ (Standin::shared().requests().size(), 0u);
}

TEST_F (DeviceSignIn, aGrantWithoutRefreshTokenSignsInForThisProcessAndStoresNothing)
{
    issuer (settings ({ { "device", settings ({ { "interval", 1 } }) }, { "grantRefresh", false } }));
    begin();
    EXPECT_EQ (finish()["state"], "signed-in");
    EXPECT_FALSE (store->load().isFound());
}

TEST_F (DeviceSignIn, cancellingWhileWaitingStopsThePollsAndSignsOutWithoutAMessage)
{
    issuer (settings ({ { "device", settings ({ { "interval", 1 } }) }, { "polls", juce::JSON::parse (R"(["pending"])") } }));
    // Held before the sign-in starts, so the worker stops in the wait that precedes its first
    // poll. The cancel must come before the release, or the worker could go on to poll.
    h.clock.hold();
    begin();

    h.auth->cancelSignIn();
    h.clock.release();
    auto state = finish();
    EXPECT_EQ (json (state), R"({"state": "signed-out", "configured": true})");
    EXPECT_TRUE (pollTimes().empty());
}

TEST_F (DeviceSignIn, signingOutWhilePendingEndsTheSignInAndItsPolls)
{
    // Without a poll script the first poll would be granted, so a worker that carried on after the
    // sign-out would sign in again and store a token.
    issuer (settings ({ { "device", settings ({ { "interval", 1 } }) } }));
    h.clock.hold();
    begin();

    h.auth->signOut();
    h.clock.release();
    EXPECT_EQ (json (finish()), R"({"state": "signed-out", "configured": true})");
    EXPECT_TRUE (pollTimes().empty());
    EXPECT_FALSE (store->load().isFound());
}

TEST_F (DeviceSignIn, cancellingASignInStartedWhileSignedInKeepsTheEarlierSignIn)
{
    issuer (settings ({ { "device", settings ({ { "interval", 1 } }) } }));
    begin();
    ASSERT_EQ (finish()["state"], "signed-in");
    // Kept for comparison after the cancel: getting the same token back shows that the earlier
    // session itself was kept.
    const auto token = h.auth->getAccessToken (false);

    issuer (settings ({ { "polls", juce::JSON::parse (R"(["pending"])") } }));
    h.clock.hold();
    begin();
    EXPECT_EQ (h.auth->getState(), net::AuthState::pending);

    h.auth->cancelSignIn();
    h.clock.release();
    auto state = finish();
    EXPECT_EQ (state["state"], "signed-in") << "the state must not say signed out while the old tokens stay live";
    EXPECT_EQ (state["user"]["name"], "Ada Lovelace");
    EXPECT_TRUE (h.auth->getAccessToken (false) == token);
}

TEST_F (DeviceSignIn, aSignOutElsewhereWhilePendingEndsTheEarlierSignInItWouldFallBackTo)
{
    issuer (settings ({ { "device", settings ({ { "interval", 1 } }) } }));
    begin();
    ASSERT_EQ (finish()["state"], "signed-in");

    issuer (settings ({ { "polls", juce::JSON::parse (R"(["pending"])") } }));
    h.clock.hold();
    begin();

    store->clear(); // another instance signs out
    // The cleared entry must end the earlier session without disturbing the pending sign-in. That
    // shows only after the cancel below, which then has no session to return to and ends signed
    // out with an empty access token.
    h.auth->checkStore();
    EXPECT_EQ (h.auth->getState(), net::AuthState::pending) << "the new sign-in goes on";

    h.auth->cancelSignIn();
    h.clock.release();
    EXPECT_EQ (json (finish()), R"({"state": "signed-out", "configured": true})");
    EXPECT_TRUE (h.auth->getAccessToken (false).isEmpty());
}

TEST_F (DeviceSignIn, aNewerSignInVoidsAnOlderOneWhoseStartArrivesLate)
{
    auto early = settings ({ { "device_code", "dc-early" }, { "user_code", "EARLY" }, { "verification_uri", "https://x/a" }, { "interval", 1 } });
    // The first start request gets this answer, but only once the test releases "early"; the next
    // one gets the issuer's normal answer.
    Standin::shared().script ("POST", "/oidc/device/auth", { Answer (200).json (early).waitFor ("early") });
    issuer (settings ({ { "device", settings ({ { "interval", 1 } }) } }));

    int earlyAnswers = 0;
    h.auth->startDeviceSignIn ([&] (juce::var)
                               { ++earlyAnswers; });
    // The older request must have reached the issuer, and so taken the held answer, before the
    // newer sign-in begins; otherwise the newer one could receive it.
    ASSERT_EQ (Standin::shared().requests (1).size(), 1u);

    auto later = begin();
    EXPECT_EQ (later["code"], "WDJB-MJHT");
    ASSERT_TRUE (zb::test::pumpUntil ([&]
                                      { return h.auth->getState() == net::AuthState::signedIn; }));

    // Released only when the newer sign-in is complete, so the old answer meets a manager that is
    // already signed in. finish() then waits for the old worker too, which makes the checks below
    // final.
    Standin::shared().release ("early");
    auto state = finish();
    EXPECT_EQ (earlyAnswers, 0);
    EXPECT_EQ (state["state"], "signed-in");

    // The final state would not reveal a brief change to the old code, so each announced state is
    // checked.
    for (auto& s : heard)
        EXPECT_FALSE (s["code"] == "EARLY") << "the voided sign-in changed the state";
}

TEST_F (DeviceSignIn, aSignInByAnotherInstanceVoidsThePollingHere)
{
    issuer (settings ({ { "device", settings ({ { "interval", 1 } }) }, { "polls", juce::JSON::parse (R"(["pending", "pending", "denied"])") } }));
    h.clock.hold();
    begin();

    // Plays the other instance: a token that the issuer accepts goes into the shared store, and
    // checkStore() takes it up while the worker here is still parked.
    store->store (zb::test::issueRefreshToken());
    h.auth->checkStore();
    ASSERT_EQ (h.auth->getState(), net::AuthState::signedIn);

    h.clock.release();
    auto state = finish();
    EXPECT_EQ (state["state"], "signed-in") << "the voided worker must not sign out with its denial";
    EXPECT_FALSE (state.hasProperty ("message"));
    // The worker was still in its first wait when it was voided, so it must end without sending a
    // poll and never reach the scripted denial.
    EXPECT_TRUE (pollTimes().empty());
}

} // namespace
