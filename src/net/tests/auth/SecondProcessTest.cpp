#include "AuthTestSupport.h"

#include <cstdlib>

using namespace zb;
using zb::test::Standin;

namespace
{
constexpr const char* followerLogVariable = "ZB_AUTH_FOLLOWER_LOG";

/** The second process: a manager of its own with the real store and the real 5000 ms watch,
    writing "<state> <wall-clock ms>" for every change of state it hears. */
TEST (SecondProcess, child)
{
    const juce::File log (net::getEnv (followerLogVariable));

    if (net::getEnv (followerLogVariable).isEmpty())
        GTEST_SKIP() << "runs only as the second process of followsASignInAndASignOutWithinFiveSeconds";

    auto auth = net::AuthManager::create (net::AuthConfig::fromEnvironment(), true, net::AuthServices::platform());
    juce::String last = "signed-out";
    bool sawSignIn = false, done = false;

    auth->addListener ([&] (juce::var state)
                       {
                           const auto now = state["state"].toString();

                           if (now == last)
                               return;

                           last = now;
                           sawSignIn = sawSignIn || now == "signed-in";
                           done = sawSignIn && now == "signed-out";
                           log.appendText (now + " " + juce::String (juce::Time::currentTimeMillis()) + "\n"); });

    log.appendText ("ready " + juce::String (juce::Time::currentTimeMillis()) + "\n");
    EXPECT_TRUE (zb::test::pumpUntil ([&]
                                      { return done; },
                                      40000));
    auth->waitForWorkers (5000);
}

/** The wall-clock time of the follower's line for this state; 0 until it appears. */
juce::int64 followerSaw (const juce::File& log, const juce::String& state)
{
    for (auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
        if (line.upToFirstOccurrenceOf (" ", false, false) == state)
            return line.fromFirstOccurrenceOf (" ", false, false).getLargeIntValue();

    return 0;
}

TEST (SecondProcess, followsASignInAndASignOutWithinFiveSeconds)
{
    auto& standin = Standin::shared();
    ASSERT_TRUE (standin.isRunning()) << standin.startError();
    standin.reset();
    standin.control ("auth", zb::test::settings ({ { "device", zb::test::settings ({ { "interval", 1 } }) } }));

    auto store = zb::test::secretStoreOrSkip();

    if (store == nullptr)
        GTEST_SKIP() << "no Secret Service here";

    store->clear();

    const auto config = zb::test::Harness::standinConfig();
    setenv ("ZEMBROLINE_LOGTO_ISSUER", config.issuer.toRawUTF8(), 1);
    setenv ("ZEMBROLINE_API_BASE", config.apiBase.toRawUTF8(), 1);
    setenv ("ZEMBROLINE_API_RESOURCE", config.apiResource.toRawUTF8(), 1);
    setenv ("ZEMBROLINE_LOGTO_CLIENT_ID", config.clientId.toRawUTF8(), 1);

    auto log = juce::File::createTempFile (".follower.log");
    setenv (followerLogVariable, log.getFullPathName().toRawUTF8(), 1);

    juce::ChildProcess follower;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    const bool started = follower.start (juce::StringArray { self, "--gtest_filter=SecondProcess.child" }, juce::ChildProcess::wantStdOut);

    for (auto* name : { followerLogVariable, "ZEMBROLINE_LOGTO_ISSUER", "ZEMBROLINE_API_BASE", "ZEMBROLINE_API_RESOURCE", "ZEMBROLINE_LOGTO_CLIENT_ID" })
        unsetenv (name);

    ASSERT_TRUE (started);
    ASSERT_TRUE (zb::test::pumpUntil ([&]
                                      { return followerSaw (log, "ready") != 0; },
                                      20000))
        << "the second process did not start";

    // This process signs in through the device flow; its store write reaches the other one.
    zb::test::Harness here;
    here.make (store);
    bool signedIn = false;
    here.auth->addListener ([&] (juce::var s)
                            { signedIn = s["state"] == "signed-in"; });
    here.auth->startDeviceSignIn ([] (juce::var) {});
    ASSERT_TRUE (zb::test::pumpUntil ([&]
                                      { return signedIn; }));
    const auto signInAt = juce::Time::currentTimeMillis();

    ASSERT_TRUE (zb::test::pumpUntil ([&]
                                      { return followerSaw (log, "signed-in") != 0; },
                                      15000));
    EXPECT_LE (followerSaw (log, "signed-in") - signInAt, 5000 + 2000);

    here.auth->signOut();
    const auto signOutAt = juce::Time::currentTimeMillis();
    ASSERT_TRUE (zb::test::pumpUntil ([&]
                                      { return followerSaw (log, "signed-out") != 0; },
                                      15000));
    EXPECT_LE (followerSaw (log, "signed-out") - signOutAt, 5000 + 2000);

    const auto output = follower.readAllProcessOutput();
    follower.waitForProcessToFinish (10000);
    EXPECT_EQ (follower.getExitCode(), 0u) << output;
    EXPECT_FALSE (zb::test::holdsIssuedToken (output)) << "the second process printed a token";

    EXPECT_TRUE (here.auth->waitForWorkers (10000));
    store->clear();
    log.deleteFile();
}

/** Runs only as a process without JUCE's message system: the watch must not start a timer there,
    and the process-wide manager must end cleanly at exit. */
TEST (WithoutMessageLoop, child)
{
    if (net::getEnv ("ZB_AUTH_WITHOUT_MESSAGES") != "1")
        GTEST_SKIP() << "runs only as the second process of theWatchStartsNoTimerAndExitIsClean";

    ASSERT_EQ (juce::MessageManager::getInstanceWithoutCreating(), nullptr);

    auto& auth = net::AuthManager::instance();
    EXPECT_FALSE (auth.isTimerRunning());
    auth.retain();
    auth.release();
    auth.retain();
    EXPECT_FALSE (auth.isTimerRunning());
    EXPECT_EQ (auth.getState(), net::AuthState::signedOut);
    EXPECT_EQ (juce::MessageManager::getInstanceWithoutCreating(), nullptr) << "nothing may create a message system";
}

TEST (WithoutMessageLoop, theWatchStartsNoTimerAndExitIsClean)
{
    // No session bus either: the process keeps its (absent) sign-in in memory.
    juce::ChildProcess child;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    const auto bus = net::getEnv ("DBUS_SESSION_BUS_ADDRESS");
    setenv ("ZB_AUTH_WITHOUT_MESSAGES", "1", 1);
    unsetenv ("DBUS_SESSION_BUS_ADDRESS");

    // Through a shell, which tells a death by signal apart (JUCE reports it as exit code 0).
    const bool started = child.start (juce::StringArray { "/bin/sh", "-c", "\"$0\" --gtest_filter=WithoutMessageLoop.child; echo \"child status $?\"", self });

    unsetenv ("ZB_AUTH_WITHOUT_MESSAGES");

    if (bus.isNotEmpty())
        setenv ("DBUS_SESSION_BUS_ADDRESS", bus.toRawUTF8(), 1);

    ASSERT_TRUE (started);
    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (20000));
    EXPECT_TRUE (output.contains ("child status 0\n")) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
}

} // namespace

namespace
{
constexpr const char* exitChildVariable = "ZB_AUTH_EXIT_CHILD";

/** Runs only as a child process: the process-wide manager starts with a stored token, its
    start-up refresh is slow, and the process ends while it still runs. */
TEST (ExitWhileSigningIn, child)
{
    const auto mode = net::getEnv (exitChildVariable);

    if (mode.isEmpty())
        GTEST_SKIP() << "runs only as the child of endsCleanlyWhileAWorkerRequestIsStillRunning";

    // A host whose own clean-up at exit takes a while, as a DAW's does: the refresh answer
    // arrives during it, and a worker left running would open the profile's TLS connection
    // after the TLS library's exit handler.
    std::atexit ([]
                 { juce::Thread::sleep (1000); });

    auto& auth = net::AuthManager::instance();
    auth.retain();

    // Ends once the issuer holds the refresh, which it answers 300 ms later.
    net::HttpRequest arrived;
    arrived.url = juce::URL (net::getEnv ("ZB_AUTH_EXIT_STANDIN") + "/_standin/requests?wait=1&timeoutMs=15000&path=/oidc/token");
    ASSERT_EQ (net::performOnce (arrived).status, 200);

    if (mode == "released")
        auth.release();

    EXPECT_FALSE (auth.waitForWorkers (0)) << "the start-up refresh should still be waiting for its answer";
}

TEST (ExitWhileSigningIn, endsCleanlyWhileAWorkerRequestIsStillRunning)
{
    auto& standin = Standin::shared();
    ASSERT_TRUE (standin.isRunning()) << standin.startError();
    standin.reset();
    standin.trustCa();

    auto store = zb::test::secretStoreOrSkip();

    if (store == nullptr)
        GTEST_SKIP() << "no Secret Service here";

    struct Case
    {
        const char* mode;
        const char* what;
    };

    const Case cases[] = {
        { "retained", "a host that ends without releasing its manager" },
        { "released", "the last release just before the end" },
    };

    const auto config = zb::test::Harness::standinConfig();
    const auto issuer = standin.url ("/oidc", true);
    const auto apiBase = standin.url ("", true);
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        standin.reset();
        standin.script ("POST", "/oidc/token", { zb::test::Answer (200).json (zb::test::settings ({ { "access_token", "exit-access" }, { "expires_in", 3600 } })).delay (300) });
        ASSERT_TRUE (store->store (zb::test::issueRefreshToken()));

        setenv ("ZEMBROLINE_LOGTO_ISSUER", issuer.toRawUTF8(), 1);
        setenv ("ZEMBROLINE_API_BASE", apiBase.toRawUTF8(), 1);
        setenv ("ZEMBROLINE_API_RESOURCE", config.apiResource.toRawUTF8(), 1);
        setenv ("ZEMBROLINE_LOGTO_CLIENT_ID", config.clientId.toRawUTF8(), 1);
        setenv (exitChildVariable, c.mode, 1);
        setenv ("ZB_AUTH_EXIT_STANDIN", standin.url ("").toRawUTF8(), 1);

        // Through a shell, which tells a death by signal apart (JUCE reports it as exit code 0).
        juce::ChildProcess child;
        const bool started = child.start (juce::StringArray { "/bin/sh", "-c", "\"$0\" --gtest_filter=ExitWhileSigningIn.child; echo \"child status $?\"", self });

        for (auto* name : { exitChildVariable, "ZB_AUTH_EXIT_STANDIN", "ZEMBROLINE_LOGTO_ISSUER", "ZEMBROLINE_API_BASE", "ZEMBROLINE_API_RESOURCE", "ZEMBROLINE_LOGTO_CLIENT_ID" })
            unsetenv (name);

        ASSERT_TRUE (started);
        const auto output = child.readAllProcessOutput();
        ASSERT_TRUE (child.waitForProcessToFinish (20000));

        EXPECT_TRUE (output.contains ("child status 0\n")) << output;
        EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
        EXPECT_FALSE (zb::test::holdsIssuedToken (output)) << "the child printed a token";
        EXPECT_EQ (zb::test::requestsTo (standin.requests (1), "/oidc/token").size(), 1u);
        EXPECT_TRUE (zb::test::requestsTo (standin.requests(), "/api/account").empty()) << "a worker went on after the end began";
    }

    store->clear();
}
} // namespace
