#include "AuthTestSupport.h"

#include <net/api/ApiClient.h>

#include <thread>

using namespace zb;
using zb::test::Answer;
using zb::test::Standin;

namespace
{
/** The real store, with writes or reads made to fail on demand. */
class FlakyStore : public net::CredentialStore
{
public:
    explicit FlakyStore (std::shared_ptr<net::CredentialStore> real)
        : inner (std::move (real)) {}

    net::StoredToken load() override
    {
        // Reports "unreadable" and not "none": the manager must keep these apart, since "none" can
        // mean that another instance signed out.
        if (failReads)
            return { net::StoredToken::Status::unreadable, {} };
        return inner->load();
    }

    bool store (const juce::String& token) override
    {
        // Counted before the outcome is decided, so a failed write still shows that the manager
        // tried.
        ++writes;
        return failWrites ? false : inner->store (token);
    }

    bool clear() override { return inner->clear(); }

    // Atomic because the manager may use the store from its workers or from a test's own threads
    // while the test sets and reads these.
    std::atomic<bool> failWrites { false }, failReads { false };
    std::atomic<int> writes { 0 };
    std::shared_ptr<net::CredentialStore> inner;
};

class SignIn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto& s = Standin::shared();
        ASSERT_TRUE (s.isRunning()) << s.startError();
        s.reset();

        real = zb::test::secretStoreOrSkip();
        if (real == nullptr)
            GTEST_SKIP() << "no Secret Service here";

        // A token left over from earlier would sign the manager in at start-up. The manager itself
        // is not made here, so that each test can first prepare the store it will find.
        real->clear();
        store = std::make_shared<FlakyStore> (real);
    }

    void TearDown() override
    {
        if (h.auth != nullptr)
        {
            // A test that stopped early may have left the clock held. Letting it go and cancelling
            // the sign-in come first, so that the wait below can finish.
            h.clock.release();
            h.auth->cancelSignIn();
            EXPECT_TRUE (h.auth->waitForWorkers (10000));
        }

        if (real != nullptr)
            real->clear();

        // Checked once the workers are done, so that their log lines are covered as well.
        EXPECT_FALSE (zb::test::holdsIssuedToken (zb::test::LogCapture::shared().all())) << "a token reached the log";
    }

    void make() { h.make (store); }

    void listen()
    {
        h.auth->addListener ([this] (juce::var state)
                             { heard.push_back (state); });
    }

    /** Pumps the message loop until a state object that satisfies the test arrives. */
    template <typename Test>
    bool hear (Test&& test, int timeoutMs = 10000)
    {
        // Searches everything heard so far, not just new arrivals. A test that waits for a state
        // it has already seen must clear heard first, or this returns true at once.
        return zb::test::pumpUntil ([&]
                                    {
                                        for (auto& s : heard)
                                            if (test (s))
                                                return true;
                                        return false; },
                                    timeoutMs);
    }

    bool heardSignedInWithUser()
    {
        // A signed-in state is also announced or readable with a null user before the profile
        // arrives; an object here means the profile request has been answered.
        return hear ([] (const juce::var& s)
                     { return s["state"] == "signed-in" && s["user"].isObject(); });
    }

    // Reads past the FlakyStore, so failReads has no effect on it.
    juce::String storedToken() { return real->load().token; }

    std::vector<zb::test::RecordedRequest> requests (int atLeast = 0) { return Standin::shared().requests (atLeast); }

    /** Signs in with the stand-in's device flow (granted at the first poll). */
    void signInByDevice()
    {
        juce::var answer;
        h.auth->startDeviceSignIn ([&] (juce::var a)
                                   { answer = a; });
        ASSERT_TRUE (heardSignedInWithUser());
        // The user can be heard before the worker that fetched it has ended; waiting here lets
        // callers clear the recording or the store without interference.
        ASSERT_TRUE (h.auth->waitForWorkers (10000));
    }

    std::shared_ptr<net::CredentialStore> real;
    std::shared_ptr<FlakyStore> store;
    zb::test::Harness h;
    std::vector<juce::var> heard;
};

juce::String json (const juce::var& v) { return juce::JSON::toString (v, true); }

TEST_F (SignIn, startsWithAStoredTokenByOneRefreshGrantThenTheProfileThenSignedInWithTheUser)
{
    const auto stored = zb::test::issueRefreshToken();
    ASSERT_TRUE (real->store (stored));

    make();
    // A stored token alone makes the state signed-in at once. The user stays null until the
    // refresh and the profile request have been answered.
    EXPECT_EQ (json (h.auth->getStateObject()), R"({"state": "signed-in", "user": null, "configured": true})");
    listen();
    ASSERT_TRUE (heardSignedInWithUser());

    auto all = requests (2);
    ASSERT_EQ (all.size(), 2u);

    const auto& grant = all[0];
    EXPECT_EQ (grant.method, "POST");
    EXPECT_EQ (grant.path, "/oidc/token");
    EXPECT_EQ (grant.header ("Content-Type"), "application/x-www-form-urlencoded");
    // The fields must come in exactly this order, with the resource percent-encoded: ":" as %3A
    // and "/" as %2F.
    const auto expectedForm = "grant_type=refresh_token&refresh_token=" + stored
                              + "&client_id=zbtestclient&resource=https%3A%2F%2Fapi.zembroline.test";
    // Compared inside EXPECT_TRUE so that a failure doesn't print the token.
    EXPECT_TRUE (grant.bodyText() == expectedForm) << "the refresh grant's form body differs";

    const auto& account = all[1];
    EXPECT_EQ (account.method, "GET");
    EXPECT_EQ (account.path, "/api/account");
    EXPECT_TRUE (account.header ("Authorization").startsWith ("Bearer at-"));
    EXPECT_EQ (account.header ("Accept"), "application/json");
    // The manager's own profile request goes without the client header that calls through callApi
    // carry.
    EXPECT_FALSE (account.hasHeader ("X-Zembroline-Client"));
    EXPECT_FALSE (account.hasHeader ("Content-Type"));
    EXPECT_EQ (account.body.getSize(), 0u);

    EXPECT_EQ (json (h.auth->getStateObject()),
               R"({"state": "signed-in", "user": {"id": 42, "name": "Ada Lovelace", "email": "ada@example.com", "initial": "A", "imageUrl": "https://img.example.com/ada.png"}, "configured": true})");
}

TEST_F (SignIn, keepsTheRotatedRefreshTokenInTheStoreAndWritesNothingWhenTheIssuerDoesNotRotate)
{
    const auto first = zb::test::issueRefreshToken();
    real->store (first);
    make();
    listen();
    ASSERT_TRUE (heardSignedInWithUser());
    ASSERT_TRUE (h.auth->waitForWorkers (10000));

    const auto rotated = storedToken();
    EXPECT_TRUE (rotated.isNotEmpty() && rotated != first) << "the rotated token must replace the old one";
    // The one write is the rotated token from the start-up refresh; the test's own store() call
    // went to the real store and isn't counted.
    EXPECT_EQ (store->writes.load(), 1);

    Standin::shared().control ("auth", zb::test::settings ({ { "rotate", false } }));
    // Forced, since the token in hand is still fresh and would otherwise be returned without a
    // request.
    EXPECT_TRUE (h.auth->getAccessToken (true).isNotEmpty());
    EXPECT_EQ (store->writes.load(), 1) << "an answer without refresh_token writes nothing";
    EXPECT_TRUE (storedToken() == rotated);
}

TEST_F (SignIn, renewsTheAccessTokenOnlyWithinSixtySecondsOfItsExpiry)
{
    real->store (zb::test::issueRefreshToken());
    make();
    listen();
    ASSERT_TRUE (heardSignedInWithUser());
    ASSERT_TRUE (h.auth->waitForWorkers (10000));
    zb::test::clearRecording();

    // The token was issued for 3600 s at the fake "now".
    const auto token = h.auth->getAccessToken (false);
    // Moves 3539999 ms on, leaving 60001 of the 3600000 ms.
    h.clock.advance (3600 * 1000 - 60001);
    EXPECT_TRUE (h.auth->getAccessToken (false) == token);
    EXPECT_EQ (requests().size(), 0u) << "60001 ms left needs no refresh";

    // One more millisecond leaves exactly 60000, so the limit itself already counts as too close
    // to expiry.
    h.clock.advance (1);
    const auto renewed = h.auth->getAccessToken (false);
    EXPECT_TRUE (renewed.isNotEmpty() && renewed != token);
    EXPECT_EQ (zb::test::requestsTo (requests(), "/oidc/token").size(), 1u) << "60000 ms left is refreshed first";
}

TEST_F (SignIn, tenThreadsAskingWithAnExpiredTokenCauseOneRefresh)
{
    real->store (zb::test::issueRefreshToken());
    make();
    listen();
    ASSERT_TRUE (heardSignedInWithUser());
    ASSERT_TRUE (h.auth->waitForWorkers (10000));
    zb::test::clearRecording();
    h.clock.advance (3600 * 1000);

    // Sized up front: each thread writes only its own element, so the vector needs no lock.
    std::vector<juce::String> got (10);
    std::vector<std::thread> threads;

    for (int i = 0; i < 10; ++i)
        threads.emplace_back ([&, i]
                              { got[(size_t) i] = h.auth->getAccessToken (false); });

    for (auto& t : threads)
        t.join();

    // The calls that find a refresh under way must use its result and not start another, which is
    // why all ten tokens below are equal.
    EXPECT_EQ (zb::test::requestsTo (requests(), "/oidc/token").size(), 1u);

    for (auto& token : got)
        EXPECT_TRUE (token.isNotEmpty() && token == got[0]);
}

TEST_F (SignIn, twoForcedRefreshesAtOnceAreMadeOneAfterTheOther)
{
    real->store (zb::test::issueRefreshToken());
    make();
    ASSERT_TRUE (h.auth->waitForWorkers (10000));
    zb::test::clearRecording();

    juce::String a, b;
    std::thread first ([&]
                       { a = h.auth->getAccessToken (true); });
    std::thread second ([&]
                        { b = h.auth->getAccessToken (true); });
    first.join();
    second.join();

    // A forced call doesn't settle for the token another call has just fetched. Each refresh
    // rotates the refresh token, so the second must wait and send the one the first received.
    EXPECT_EQ (zb::test::requestsTo (requests(), "/oidc/token").size(), 2u);
    EXPECT_TRUE (a.isNotEmpty() && b.isNotEmpty() && a != b) << "each forced call gets a token of its own refresh";
}

TEST_F (SignIn, onlyTheIssuersRefusalOfTheTokenOrClientSignsOutOtherFailuresKeepTheSignIn)
{
    struct Case
    {
        Answer answer;
        bool signsOut;
    };

    // In this table a sign-out takes both a 400 or 401 and one of three error codes. The same
    // invalid_grant under 403 or 500 keeps the sign-in, as do a 200 without an access token, a 200
    // that isn't JSON and a dropped connection.
    const Case cases[] = {
        { Answer (400).json (zb::test::settings ({ { "error", "invalid_grant" } })), true },
        { Answer (401).json (zb::test::settings ({ { "error", "invalid_client" } })), true },
        { Answer (400).json (zb::test::settings ({ { "error", "unauthorized_client" } })), true },
        { Answer (400).json (zb::test::settings ({ { "error", "invalid_request" } })), false },
        { Answer (403).json (zb::test::settings ({ { "error", "invalid_grant" } })), false },
        { Answer (500).json (zb::test::settings ({ { "error", "invalid_grant" } })), false },
        { Answer (200).json (zb::test::settings ({ { "token_type", "Bearer" } })), false },
        { Answer (200).body ("<html>not json</html>"), false },
        { Answer().drop ("beforeStatus"), false },
    };

    for (const auto& c : cases)
    {
        const auto description = json (c.answer.toVar());
        real->store (zb::test::issueRefreshToken());
        make();
        // The start-up refresh has to be over before the answers are scripted, or it would use up
        // the first one.
        ASSERT_TRUE (h.auth->waitForWorkers (10000));
        ASSERT_EQ (h.auth->getState(), net::AuthState::signedIn) << description;

        // Both the token in hand and the one in the store are refused the same way.
        Standin::shared().script ("POST", "/oidc/token", { c.answer, c.answer });
        // Every case gives the caller an empty token; what differs is whether the state and the
        // stored token survive.
        EXPECT_TRUE (h.auth->getAccessToken (true).isEmpty()) << description;
        EXPECT_EQ (h.auth->getState() == net::AuthState::signedOut, c.signsOut) << description;
        EXPECT_EQ (real->load().isFound(), ! c.signsOut) << description;

        // A case that doesn't use both scripted answers must not leave one for the next round's
        // start-up refresh.
        Standin::shared().reset();
        h.auth->waitForWorkers (10000);
        h.auth.reset();
    }
}

TEST_F (SignIn, aRejectedRefreshSignsOutWithItsMessageAndDeletesTheCredential)
{
    real->store ("rt-0-000000000000"); // never issued
    make();
    listen();

    ASSERT_TRUE (hear ([] (const juce::var& s)
                       { return s["state"] == "signed-out"; }));
    // The whole object is compared, so this also shows that a signed-out state has no user
    // property.
    EXPECT_EQ (json (heard.back()),
               R"({"state": "signed-out", "message": "You were signed out. Sign in again to keep working.", "configured": true})");
    EXPECT_EQ (real->load().status, net::StoredToken::Status::none);
    // Without an access token there is nothing to ask for the profile with.
    EXPECT_EQ (zb::test::requestsTo (requests(), "/api/account").size(), 0u);
}

TEST_F (SignIn, aRejectedRefreshTriesOnceTheTokenAnotherInstanceStoredAndStaysSignedIn)
{
    real->store (zb::test::issueRefreshToken());
    make();
    listen();
    ASSERT_TRUE (heardSignedInWithUser());
    ASSERT_TRUE (h.auth->waitForWorkers (10000));

    // A second instance on the machine starts up and rotates the shared token.
    zb::test::Harness other;
    other.make (real);
    ASSERT_TRUE (other.auth->waitForWorkers (10000));
    ASSERT_EQ (other.auth->getState(), net::AuthState::signedIn);
    heard.clear();

    // The token this manager holds was spent by the other instance, so its refresh is refused. It
    // then finds the newer token in the store and succeeds with that.
    EXPECT_TRUE (h.auth->getAccessToken (true).isNotEmpty());
    EXPECT_EQ (h.auth->getState(), net::AuthState::signedIn);
    // The condition is never met, so this just pumps for 100 ms and gives a late announcement time
    // to arrive before the check that there is no message.
    zb::test::pumpUntil ([]
                         { return false; },
                         100);

    for (auto& s : heard)
        EXPECT_FALSE (s.hasProperty ("message")) << json (s);
}

TEST_F (SignIn, signOutRevokesOnceDeletesTheCredentialAndAnnouncesSignedOutWithoutAMessage)
{
    make();
    listen();
    signInByDevice();
    const auto refresh = storedToken();
    ASSERT_TRUE (refresh.isNotEmpty());
    zb::test::clearRecording();
    heard.clear();

    h.auth->signOut();
    ASSERT_TRUE (hear ([] (const juce::var& s)
                       { return s["state"] == "signed-out"; }));
    EXPECT_EQ (json (heard.back()), R"({"state": "signed-out", "configured": true})");
    EXPECT_EQ (real->load().status, net::StoredToken::Status::none);
    // The access token had not expired, so an empty answer shows that it was dropped from memory
    // too.
    EXPECT_TRUE (h.auth->getAccessToken (false).isEmpty());

    ASSERT_TRUE (h.auth->waitForWorkers (10000));
    auto revocations = zb::test::requestsTo (requests (1), "/oidc/token/revocation");
    ASSERT_EQ (revocations.size(), 1u);
    EXPECT_TRUE (revocations[0].bodyText() == "token=" + refresh + "&token_type_hint=refresh_token&client_id=zbtestclient");
    // The revocation is the only request of the whole sign-out.
    EXPECT_EQ (requests().size(), 1u);

    // Already signed out: the credential is deleted again, nothing is revoked.
    h.auth->signOut();
    ASSERT_TRUE (h.auth->waitForWorkers (10000));
    EXPECT_EQ (requests().size(), 1u);
}

TEST_F (SignIn, aRefreshAnsweredAfterASignOutLeavesTheUserSignedOut)
{
    struct Case
    {
        const char* what;
        Answer late;
    };

    const Case cases[] = {
        { "granted with a rotated token", Answer (200).json (zb::test::settings ({ { "access_token", "late-access" }, { "refresh_token", "late-refresh" } })) },
        { "rejected", Answer (400).json (zb::test::settings ({ { "error", "invalid_grant" } })) },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Standin::shared().reset();
        real->store (zb::test::issueRefreshToken());
        make();
        listen();
        ASSERT_TRUE (heardSignedInWithUser());
        ASSERT_TRUE (h.auth->waitForWorkers (10000));

        auto late = c.late;
        // The answer is held back until release ("late"), which keeps the refresh in flight while
        // the user signs out.
        Standin::shared().script ("POST", "/oidc/token", { late.waitFor ("late") });
        // A value a refresh can't give, so an empty token afterwards must have come from the call.
        juce::String token = "unset";
        std::thread caller ([&]
                            { token = h.auth->getAccessToken (true); });
        // Of the three requests one is the profile and two are refreshes: start-up's and the held
        // one. Seeing the second proves it was sent before the sign-out below.
        ASSERT_EQ (zb::test::requestsTo (Standin::shared().requests (3), "/oidc/token").size(), 2u);

        h.auth->signOut();
        heard.clear();
        Standin::shared().release ("late");
        caller.join();

        // Even the granted answer is thrown away: the caller gets no token, and "late-refresh"
        // must not be written to the store, where it would undo the sign-out.
        EXPECT_TRUE (token.isEmpty());
        EXPECT_EQ (h.auth->getState(), net::AuthState::signedOut);
        EXPECT_TRUE (h.auth->getAccessToken (false).isEmpty());
        EXPECT_EQ (real->load().status, net::StoredToken::Status::none) << "the sign-out must stay in the store";
        ASSERT_TRUE (h.auth->waitForWorkers (10000));
        zb::test::pumpUntil ([]
                             { return false; },
                             100);

        for (auto& s : heard)
            EXPECT_FALSE (s.hasProperty ("message")) << json (s);

        // The next round needs a new manager that starts from a newly stored token, and a heard
        // list without this round's states.
        h.auth.reset();
        heard.clear();
    }
}

TEST_F (SignIn, theStoreCheckFollowsSignInsAndSignOutsOfOtherInstances)
{
    make();
    listen();
    ASSERT_EQ (h.auth->getState(), net::AuthState::signedOut);

    // Another instance signs in: the profile comes first, then the state change.
    real->store (zb::test::issueRefreshToken());
    h.auth->checkStore();
    // The state is already changed when checkStore() returns; the announcement and the user follow
    // through the message loop.
    EXPECT_EQ (h.auth->getState(), net::AuthState::signedIn);
    ASSERT_TRUE (heardSignedInWithUser());
    EXPECT_FALSE (heard.front()["state"] == "signed-out" && heard.front().hasProperty ("message"));

    // Another instance signs out.
    heard.clear();
    real->clear();
    h.auth->checkStore();
    ASSERT_TRUE (hear ([] (const juce::var& s)
                       { return s["state"] == "signed-out"; }));
    // The message is kept for a sign-in the issuer refused; a sign-out made in another instance is
    // announced without one.
    EXPECT_FALSE (heard.back().hasProperty ("message"));
    EXPECT_TRUE (h.auth->getAccessToken (false).isEmpty());
}

TEST_F (SignIn, aFailedCredentialWriteOrAnUnreadableStoreDoesNotSignOutAtTheNextCheck)
{
    make();
    listen();
    // The sign-in still succeeds but its token never reaches the store. To the next check that
    // looks just like another instance's sign-out, an empty store under a signed-in manager, and
    // the manager has to tell the two apart.
    store->failWrites = true;
    signInByDevice();
    EXPECT_GE (store->writes.load(), 1);
    EXPECT_EQ (real->load().status, net::StoredToken::Status::none);

    h.auth->checkStore();
    EXPECT_EQ (h.auth->getState(), net::AuthState::signedIn) << "the failed write is not another instance's sign-out";

    store->failWrites = false;
    store->failReads = true;
    h.auth->checkStore();
    EXPECT_EQ (h.auth->getState(), net::AuthState::signedIn) << "an unreadable store is not \"no token\"";
    EXPECT_TRUE (h.auth->getAccessToken (false).isNotEmpty());
}

TEST_F (SignIn, listenersAreCalledInTheOrderTheyWereAdded)
{
    make();
    std::vector<int> order;
    // The returned number is the one removeListener() takes; numbering starts at 1 for each
    // manager.
    EXPECT_EQ (h.auth->addListener ([&] (juce::var)
                                    { order.push_back (1); }),
               1);
    EXPECT_EQ (h.auth->addListener ([&] (juce::var)
                                    { order.push_back (2); }),
               2);

    // Signing out while already signed out still announces the state, which makes it a simple way
    // to call the listeners.
    h.auth->signOut();
    ASSERT_TRUE (zb::test::pumpUntil ([&]
                                      { return order.size() == 2; }));
    EXPECT_EQ (order, (std::vector<int> { 1, 2 }));

    h.auth->removeListener (1);
    // Removing the same number again has no effect, and the second listener must survive it.
    h.auth->removeListener (1);
    h.auth->signOut();
    ASSERT_TRUE (zb::test::pumpUntil ([&]
                                      { return order.size() == 3; }));
    EXPECT_EQ (order.back(), 2);
}

TEST_F (SignIn, theLayoutCheckObjectReplacesTheRealStateOnlyForExactlyOne)
{
    make();

    // The value is compared as a whole, neither parsed as a number nor trimmed: "01" and "1 " both
    // leave the real state.
    for (auto [value, fake] : { std::pair { "1", true }, { "01", false }, { "true", false }, { "1 ", false } })
    {
        // Set after the manager was made, so this also shows that the variable is read at each
        // call and not at construction.
        setenv ("ZEMBROLINE_DEV_UI", value, 1);
        auto s = h.auth->getStateObject();
        EXPECT_EQ (s["state"] == "signed-in", fake) << value;

        if (fake)
        {
            EXPECT_EQ (s["user"]["name"].toString(), "Layout check");
            // A fixed value: the name "Layout check" would give "L".
            EXPECT_EQ (s["user"]["initial"].toString(), "D");
            EXPECT_FALSE (s["user"].hasProperty ("id"));
        }
    }

    // Left set, it would replace the real state in every later test of this process.
    unsetenv ("ZEMBROLINE_DEV_UI");
}

TEST_F (SignIn, withoutAClientIdEveryStateSaysNotConfiguredAndNoRefreshIsTried)
{
    // The stored token would normally cause a refresh at start-up, so the count of 0 at the end
    // shows that the missing client id stops it.
    real->store (zb::test::issueRefreshToken());
    auto config = zb::test::Harness::standinConfig();
    config.clientId = "";
    h.make (store, config);

    EXPECT_EQ (h.auth->getStateObject()["configured"], juce::var (false));
    ASSERT_TRUE (h.auth->waitForWorkers (10000));
    EXPECT_TRUE (h.auth->getAccessToken (true).isEmpty());
    EXPECT_EQ (requests().size(), 0u);
}

TEST_F (SignIn, theLastReleaseReturnsAtOnceAndAbortsAManagerRequestThatOutlastsASecond)
{
    make();
    // Makes this test the one user, so that the release() below is the last.
    h.auth->retain();
    Standin::shared().script ("POST", "/oidc/device/auth", { Answer (200).json (zb::test::settings ({ { "device_code", "x" } })).waitFor ("hold") });

    bool called = false;
    h.auth->startDeviceSignIn ([&] (juce::var)
                               { called = true; });
    // Makes sure the request is really in flight; otherwise there would be nothing to abort.
    ASSERT_EQ (Standin::shared().requests (1).size(), 1u);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    h.auth->release();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 250.0) << "the message thread must not wait for jobs";

    ASSERT_TRUE (h.auth->waitForWorkers (5000));
    // Jobs get about a second to end by themselves before they are aborted. The bounds of 900 and
    // 3000 ms leave room for timer and scheduling error on either side.
    const auto aborted = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_GE (aborted, 900.0);
    EXPECT_LT (aborted, 3000.0);
    Standin::shared().release ("hold");

    zb::test::pumpUntil ([]
                         { return false; },
                         100);
    // After the last release the caller may be gone, so the callback of the aborted sign-in must
    // not run.
    EXPECT_FALSE (called);

    // A new user re-arms the manager.
    h.auth->retain();
    Standin::shared().reset();
    listen();
    signInByDevice();
    h.auth->release();
}

TEST_F (SignIn, theWatchRunsFromConstructionStopsAtTheLastReleaseAndRestartsWithTheNextRetain)
{
    h.store = store;
    auto watching = net::AuthManager::create (zb::test::Harness::standinConfig(), true, h.services());
    // The watch runs before anyone has called retain(); only a release that brings the count back
    // to zero stops it.
    EXPECT_TRUE (watching->isTimerRunning());
    EXPECT_EQ (watching->getTimerInterval(), 5000);

    watching->retain();
    watching->retain();
    watching->release();
    // Two retains and one release leave one user, so the timer goes on.
    EXPECT_TRUE (watching->isTimerRunning());
    watching->release();
    EXPECT_FALSE (watching->isTimerRunning());

    watching->retain();
    EXPECT_TRUE (watching->isTimerRunning());
    watching->release();
    EXPECT_TRUE (watching->waitForWorkers (5000));
}

TEST_F (SignIn, aReleaseWhilePendingLeavesSignedOutWithoutAnnouncingIt)
{
    make();
    h.auth->retain();
    listen();
    // With the clock held the flow can't reach its first poll, so the state stays pending until
    // the release.
    h.clock.hold();
    h.auth->startDeviceSignIn ([] (juce::var) {});
    ASSERT_TRUE (hear ([] (const juce::var& s)
                       { return s["state"] == "pending"; }));
    heard.clear();

    h.auth->release();
    // The state changes inside release() itself, without waiting for the worker.
    EXPECT_EQ (h.auth->getState(), net::AuthState::signedOut);
    h.clock.release();
    ASSERT_TRUE (h.auth->waitForWorkers (5000));
    zb::test::pumpUntil ([]
                         { return false; },
                         100);
    // The last user has gone, so neither the sign-out nor a late result of the flow is announced.
    EXPECT_TRUE (heard.empty());
    // The worker wakes once the clock runs again and must notice that it was cancelled before it
    // polls for a token.
    EXPECT_EQ (zb::test::requestsTo (requests(), "/oidc/token").size(), 0u);
}

} // namespace
