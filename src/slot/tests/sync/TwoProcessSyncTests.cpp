#include "SyncFixtures.h"

#include "slot/sync/LibraryLock.h"
#include "slot/sync/PluginSync.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace
{
using namespace zbhost;
using slottest::Listed;

constexpr const char* childFlag = "ZB_TEST_SYNC_CHILD";

juce::String env (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {});
}

// The second process: "hold" takes the lock until the stop file appears; "sync" runs a sync of
// the same folder and writes its counts. Skipped when run on its own.
TEST (SyncProcess, child)
{
    const auto mode = env (childFlag);
    if (mode.isEmpty())
        GTEST_SKIP() << "runs only as the second process of the two-process tests";
    const juce::File folder (env ("ZB_TEST_SYNC_FOLDER"));
    PluginSyncOptions options;
    options.lockName = env ("ZB_TEST_SYNC_LOCK");

    if (mode == "hold")
    {
        LibraryLock lock (options.lockName);
        ASSERT_EQ (lock.enter (10000, nullptr), LibraryLock::Outcome::entered);
        // Created only once the lock is held, so the parent that sees it can count on the lock
        // being taken.
        folder.getSiblingFile ("held").create();
        while (! folder.getSiblingFile ("stop").exists())
            juce::Thread::sleep (5);
        return;
    }
    auto auth = slottest::signedInAt (env ("ZB_TEST_SYNC_BASE"), env ("ZB_TEST_SYNC_TOKEN"));
    const auto r = syncPlugins (*auth, folder, nullptr, options);
    // For example "2 0 0 " for two added and no error; the error goes last because it may hold
    // spaces.
    folder.getSiblingFile ("child-report").replaceWithText (juce::String (r.added) + " " + juce::String (r.unchanged) + " " + juce::String (r.failed) + " " + r.error);
}

class TwoProcesses : public slottest::StandinLibraryTest
{
protected:
    void SetUp() override
    {
        StandinLibraryTest::SetUp();
        auth = slottest::signedInAtStandin();
        options.lockName = "zb-test-sync-" + juce::Uuid().toDashedString();
        slottest::listPlugins ({ { "zbp_keys000001", "1", "Keys", "sha256:k", slottest::packageWithId ("zbp_keys000001") },
                                 { "zbp_pad0000001", "1", "Pad", "sha256:p", slottest::packageWithId ("zbp_pad0000001") } });
    }

    void TearDown() override
    {
        dir.file ("stop").create();
        // Minus one means nothing was spawned; kill with -1 would signal every process this user
        // may signal.
        if (child > 0)
        {
            int status = 0;
            // waitpid gives 0 while the child runs, so this waits about 5 s at most for it to
            // leave by itself.
            for (int i = 0; i < 500 && waitpid (child, &status, WNOHANG) == 0; ++i)
                juce::Thread::sleep (10);
            kill (child, SIGKILL);
            waitpid (child, nullptr, 0);
        }
    }

    void spawn (const char* mode)
    {
        std::vector<std::string> vars;
        for (char** e = environ; *e != nullptr; ++e)
            vars.emplace_back (*e);
        vars.push_back (std::string (childFlag) + "=" + mode);
        vars.push_back ("ZB_TEST_SYNC_FOLDER=" + folder.getFullPathName().toStdString());
        vars.push_back ("ZB_TEST_SYNC_LOCK=" + options.lockName.toStdString());
        vars.push_back ("ZB_TEST_SYNC_BASE=" + standin.url ("").toStdString());
        vars.push_back ("ZB_TEST_SYNC_TOKEN=" + standin.control ("auth/issue")["refreshToken"].toString().toStdString());
        // Pointers are taken only after the last push_back, as a growing vector moves its strings
        // and would leave them dangling.
        std::vector<char*> envp;
        for (auto& v : vars)
            envp.push_back (v.data());
        envp.push_back (nullptr);
        std::string program = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
        std::string filter = "--gtest_filter=SyncProcess.child";
        char* argv[] = { program.data(), filter.data(), nullptr };
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init (&quiet);
        posix_spawn_file_actions_addopen (&quiet, 1, "/dev/null", O_WRONLY, 0);
        ASSERT_EQ (posix_spawn (&child, program.c_str(), &quiet, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy (&quiet);
    }

    bool waitForFile (const juce::String& name, int timeoutMs = 10000)
    {
        for (int waited = 0; waited < timeoutMs; waited += 5, juce::Thread::sleep (5))
            if (dir.file (name).existsAsFile())
                return true;
        return false;
    }

    int streamUrlRequests()
    {
        int n = 0;
        for (auto& r : standin.requests())
            n += r.path == "/api/library/stream-url" ? 1 : 0;
        return n;
    }

    std::shared_ptr<zb::net::AuthManager> auth;
    slottest::TempDir dir;
    // Not created here: the first test expects it to be absent while the lock is taken. The
    // child's sibling files land in dir.
    juce::File folder = dir.file ("Plugins");
    PluginSyncOptions options;
    pid_t child = -1;
};

TEST_F (TwoProcesses, aSyncWaitsForTheOtherProcessesLockThenRuns)
{
    spawn ("hold");
    ASSERT_TRUE (waitForFile ("held"));

    options.lockWaitMs = 300;
    const auto busy = syncPlugins (*auth, folder, nullptr, options);
    EXPECT_EQ (busy.error, "Another Zembroline plugin is syncing your plugins.");
    EXPECT_FALSE (folder.exists()) << "nothing touched";

    options.lockWaitMs = 60000;
    SyncReport waited;
    // The sync blocks until it has the lock, so it needs a thread of its own while this one
    // releases the child.
    std::thread sync ([&]
                      { waited = syncPlugins (*auth, folder, nullptr, options); });
    juce::Thread::sleep (500);
    EXPECT_EQ (streamUrlRequests(), 0) << "still waiting for the lock";
    dir.file ("stop").create();
    // The report may be read only after the join.
    sync.join();
    EXPECT_EQ (waited.added, 2);
    EXPECT_EQ (waited.error, "");
}

TEST_F (TwoProcesses, aStopEndsTheWaitForTheLock)
{
    spawn ("hold");
    ASSERT_TRUE (waitForFile ("held"));
    std::atomic<bool> stop { false };
    std::thread stopper ([&]
                         { juce::Thread::sleep (200); stop = true; });
    const auto started = juce::Time::getMillisecondCounter();
    const auto report = syncPlugins (*auth, folder, &stop, options);
    stopper.join();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 2000u);
    // A stop is not an error: the report comes back with no text and no counts.
    EXPECT_EQ (report.error, "");
    EXPECT_EQ (report.added + report.failed, 0);
}

TEST_F (TwoProcesses, twoSyncsAtOnceFetchEachPackageOnce)
{
    spawn ("sync");
    const auto mine = syncPlugins (*auth, folder, nullptr, options);
    ASSERT_TRUE (waitForFile ("child-report", 30000));
    juce::Thread::sleep (50);
    const auto theirs = juce::StringArray::fromTokens (dir.file ("child-report").loadFileAsString(), " ", {});
    ASSERT_GE (theirs.size(), 3);
    // Either process may get the lock first, so only the sums are fixed: 2 + 0 added and 0 + 2
    // unchanged, or the reverse.
    EXPECT_EQ (mine.added + theirs[0].getIntValue(), 2);
    EXPECT_EQ (mine.unchanged + theirs[1].getIntValue(), 2) << "the second to take the lock finds the first's work";
    EXPECT_EQ (mine.failed + theirs[2].getIntValue(), 0);
    EXPECT_EQ (streamUrlRequests(), 2);
    auto names = juce::StringArray();
    for (auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
        names.add (f.getFileName());
    names.sort (false);
    // The file names use the listed version 1, not the manifest's 1.0.0. An exact match also rules
    // out leftover files.
    EXPECT_EQ (names, juce::StringArray ({ ".zembroline-sync.json", "keys-1.zb", "pad-1.zb" }));
    EXPECT_EQ (readSyncState (folder).getDynamicObject()->getProperties().size(), 2);
}

} // namespace
