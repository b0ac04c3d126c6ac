/*
 * Checks sign-in, cancel and sign-out as a page sees them: the answer to a call on one side and
 * the "auth" events on the other, with their order and number. The fixture controls the issuer
 * through the shared Standin and records the addresses meant for the browser. The auth manager is
 * one object for the whole process, so a sign-in outlives the bridge that started it and has to be
 * ended before the next test. Events may come after the answer, which is why tests pump the
 * message loop until one shows up, or for a fixed time when none may come.
 */
#include "bridge/core/Results.h"
#include "bridge/platform/SystemBrowser.h"
#include "bridge/tests/support/Services.h"

#include "net/auth/AuthManager.h"

ZB_TEST_SERVICES (false);

namespace zb
{
namespace
{
    using test::AttachedBridge;
    using test::json;
    using test::pumpUntil;
    using test::Standin;

    /** Starts each test signed out, with the issuer set up for it, recording browser launches. */
    class AuthNatives : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            Standin::shared().reset();
            // Polls that answer "pending" keep a started sign-in open until the test ends it. The
            // interval is in seconds, so 1 keeps the wait for the next poll short.
            configureIssuer (R"({"polls": ["pending"], "device": {"interval": 1, "verification_uri": "https://issuer.example.test/activate", "verification_uri_complete": "https://issuer.example.test/activate?user_code=WDJB-MJHT"}})");
            setSystemBrowserForTesting ([this] (const juce::String& url)
                                        { opened.add (url); });
        }

        void TearDown() override
        {
            // Leaves no sign-in polling into the next test.
            net::AuthManager::instance().signOut();
            // The recorder points into this fixture, so it is taken out before the fixture is
            // destroyed.
            setSystemBrowserForTesting ({});
            // Its announcement must land here, not in the next test's page.
            test::pumpUntil ([]
                             { return false; },
                             100);
        }

        static void configureIssuer (const char* settings) { Standin::shared().control ("auth", juce::JSON::parse (settings)); }

        // Reduces the auth events to their state names in order of arrival, so that a test can
        // compare the whole sequence at once. An event without a state shows up as an empty string
        // instead of being skipped.
        static juce::StringArray states (const test::RecordingWebView& view)
        {
            juce::StringArray found;
            for (const auto& e : view.eventsNamed ("auth"))
                found.add (e.getProperty ("state", {}).toString());
            return found;
        }

        /** Index of the first event with that name (and, for completions, that promise id). */
        static int indexOf (const test::RecordingWebView& view, const juce::String& name, int promiseId = -1)
        {
            // A negative promiseId accepts any event with the name. Without a match the result is
            // -1, so check it before using it as an index.
            for (int i = 0; i < (int) view.events.size(); ++i)
            {
                const auto& e = view.events[(size_t) i];
                if (e.name == name && (promiseId < 0 || (int) e.payload().getProperty ("promiseId", {}) == promiseId))
                    return i;
            }
            return -1;
        }

        // Addresses in the order they were handed over; a test that signs in several times clears
        // the list itself.
        juce::StringArray opened;
    };
} // namespace

TEST_F (AuthNatives, StateAnswersTheManagersStateObject)
{
    AttachedBridge b;
    EXPECT_EQ (json (b.answer (b.call ("auth_state"))), R"({"state": "signed-out", "configured": true})");

    ::setenv ("ZEMBROLINE_DEV_UI", "1", 1);
    // The variable counts at the time of the call: the same bridge that just answered signed-out
    // now answers signed-in. It is unset right after, so that later calls see the real state
    // again.
    const auto fixed = b.answer (b.call ("auth_state"));
    ::unsetenv ("ZEMBROLINE_DEV_UI");
    EXPECT_EQ (fixed.getProperty ("state", {}).toString(), "signed-in");
    EXPECT_EQ (fixed.getProperty ("user", {}).getProperty ("name", {}).toString(), "Layout check");
}

TEST_F (AuthNatives, SignInAnnouncesPendingBeforeItAnswersAndOpensTheBrowserOnce)
{
    AttachedBridge b;
    const int id = b.call ("auth_signInBrowser", { juce::JSON::parse (R"({"ignored": true})") });
    const auto answer = b.answer (id);

    EXPECT_EQ (json (answer), R"({"code": "WDJB-MJHT", "url": "https://issuer.example.test/activate", "completeUrl": "https://issuer.example.test/activate?user_code=WDJB-MJHT", "expiresIn": 600})");
    // With both addresses given, the complete one is opened, which already contains the code.
    EXPECT_EQ (opened, juce::StringArray ("https://issuer.example.test/activate?user_code=WDJB-MJHT"));

    const int pendingAt = indexOf (*b.view, "auth");
    ASSERT_GE (pendingAt, 0);
    EXPECT_EQ (b.view->events[(size_t) pendingAt].payload().getProperty ("state", {}).toString(), "pending");
    EXPECT_EQ (b.view->events[(size_t) pendingAt].payload().getProperty ("code", {}).toString(), "WDJB-MJHT");
    // Events and answers land in the same list of the view, so their positions give the order. A
    // missing completion has index -1 and fails here too.
    EXPECT_LT (pendingAt, indexOf (*b.view, "__juce__complete", id));
}

TEST_F (AuthNatives, ASecondSignInVoidsTheFirstsAnswer)
{
    AttachedBridge b;
    const int first = b.call ("auth_signInBrowser");
    // Follows without waiting for the first answer, so it takes the place of a sign-in that is
    // still starting.
    const int second = b.call ("auth_signInBrowser");
    EXPECT_TRUE (b.answer (second).hasProperty ("code"));
    // An answer that doesn't come can't be waited for, so the loop runs on for a while to give a
    // late one the chance to show up.
    test::pumpUntil ([]
                     { return false; },
                     300);
    EXPECT_TRUE (b.view->answersFor (first).empty());
    EXPECT_EQ (opened.size(), 1);
}

TEST_F (AuthNatives, OnlyHttpsVerificationPagesAreOpened)
{
    struct Case
    {
        const char* device;
        const char* expectedUrl;
    };
    // A null expectedUrl means that nothing may be opened. The plain address is used only where
    // the complete one is null: with "javascript:alert(1)" or an empty text nothing opens,
    // although the plain address is https. An upper-case scheme is accepted and passed on as it
    // is.
    const Case cases[] = {
        { R"({"verification_uri": "http://issuer.example.test/activate", "verification_uri_complete": null})", nullptr },
        { R"j({"verification_uri": "https://issuer.example.test/activate", "verification_uri_complete": "javascript:alert(1)"})j", nullptr },
        { R"({"verification_uri": "HTTPS://issuer.example.test/a", "verification_uri_complete": null})", "HTTPS://issuer.example.test/a" },
        { R"({"verification_uri": "https://issuer.example.test/a", "verification_uri_complete": ""})", nullptr },
    };
    for (const auto& c : cases)
    {
        opened.clear();
        Standin::shared().control ("auth", makeObject ({ { "device", juce::JSON::parse (c.device) } }));
        AttachedBridge b;
        const auto answer = b.answer (b.call ("auth_signInBrowser"));
        // The sign-in goes on even when no page is opened, so the code still reaches the page.
        EXPECT_TRUE (answer.hasProperty ("code")) << c.device;
        EXPECT_EQ (opened, c.expectedUrl == nullptr ? juce::StringArray() : juce::StringArray (c.expectedUrl)) << c.device;
        // Ends this row's sign-in, which would otherwise still be pending in the shared manager
        // when the next row starts.
        b.answer (b.call ("auth_cancel"));
    }
}

TEST_F (AuthNatives, CancelWhilePendingSignsOutAndIsAnnounced)
{
    AttachedBridge b;
    b.answer (b.call ("auth_signInBrowser"));
    EXPECT_EQ (json (b.answer (b.call ("auth_cancel"))), R"({"ok": true})");
    // The answer to the cancel doesn't prove that its event has arrived, so wait for the second
    // one.
    ASSERT_TRUE (pumpUntil ([&]
                            { return states (*b.view).size() >= 2; }));
    EXPECT_EQ (states (*b.view), juce::StringArray ({ "pending", "signed-out" }));
}

TEST_F (AuthNatives, CancelWithNothingPendingChangesNothing)
{
    AttachedBridge b;
    EXPECT_EQ (json (b.answer (b.call ("auth_cancel"))), R"({"ok": true})");
    // Time for a wrong event to arrive before the list is checked for being empty.
    test::pumpUntil ([]
                     { return false; },
                     200);
    EXPECT_TRUE (b.view->eventsNamed ("auth").empty());
}

TEST_F (AuthNatives, ACompletedSignInAndASignOutAreFollowedByTheAuthEvent)
{
    configureIssuer (R"({"polls": ["grant"]})");
    AttachedBridge b;
    b.answer (b.call ("auth_signInBrowser"));
    ASSERT_TRUE (pumpUntil ([&]
                            { return states (*b.view).contains ("signed-in"); }));
    // The user's details may come with a later event than the signed-in state, so wait until the
    // newest event has them. back() is valid because an event has already arrived above.
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                const auto events = b.view->eventsNamed ("auth");
                                return events.back().getProperty ("user", {}).isObject(); }));
    EXPECT_EQ (b.view->eventsNamed ("auth").back().getProperty ("user", {}).getProperty ("email", {}).toString(), "ada@example.com");

    EXPECT_EQ (json (b.answer (b.call ("auth_signOut"))), R"({"ok": true})");
    // Looks at the last state only. The list can't be empty here, as it still holds the events of
    // the sign-in.
    ASSERT_TRUE (pumpUntil ([&]
                            { return states (*b.view).end()[-1] == "signed-out"; }));
    EXPECT_EQ (json (b.answer (b.call ("auth_state"))), R"({"state": "signed-out", "configured": true})");
}

TEST_F (AuthNatives, SignOutWhileSignedOutIsStillAnnounced)
{
    AttachedBridge b;
    EXPECT_EQ (json (b.answer (b.call ("auth_signOut"))), R"({"ok": true})");
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! b.view->eventsNamed ("auth").empty(); }));
    // One event although the state didn't change, unlike a cancel with nothing pending, which
    // stays silent.
    EXPECT_EQ (states (*b.view), juce::StringArray ("signed-out"));
}

TEST_F (AuthNatives, AGoneBridgeSendsNoAuthEvents)
{
    auto b = std::make_unique<AttachedBridge>();
    // views owns the view, so it is moved out to outlive the bridge and show whether anything
    // still reaches it.
    auto keptView = std::move (b->views.back());
    b->views.pop_back();
    b->bridge->detach();
    b->view = nullptr;
    // Keep the view attached to a dead bridge in all but name: the listener must not reach it.
    b.reset();

    AttachedBridge other;
    other.answer (other.call ("auth_signOut"));
    // The event on the second bridge proves that an announcement went out; only then does silence
    // on the kept view mean anything.
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! other.view->eventsNamed ("auth").empty(); }));
    EXPECT_TRUE (keptView->eventsNamed ("auth").empty());
}
} // namespace zb
