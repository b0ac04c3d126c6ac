/*
 * Runs a load handshake between two real processes that share only the slots folder. The test
 * starts its own executable again with a filter that selects SlotProcess.child, which owns a
 * Beacon and answers requests. The parent waits for the slot's record, sends one request that
 * succeeds and one that is refused, and reads both results from the record. It then creates a file
 * named stop, on which the child closes its beacon and exits.
 */
#include "SlotsFolderFixture.h"

#include <net/SlotBus/Beacon.h>
#include <net/SlotBus/SlotFiles.h>
#include <net/SlotBus/SlotList.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace zb::slots
{
namespace
{
    constexpr const char* childFlag = "ZB_TEST_SLOT_PROCESS";

    // The slot side, run in a second process started by the test below; skipped otherwise.
    TEST (SlotProcess, child)
    {
        // The child is an ordinary test in the same executable, so a normal run reaches it too and
        // has to pass over it.
        if (getenv (childFlag) == nullptr)
            GTEST_SKIP() << "runs only as the second process of the handshake test";

        juce::ScopedJuceInitialiser_GUI juce;
        // Resolves to the parent's folder, because the fixture set ZB_SLOTS_DIR before the
        // environment was copied for this process.
        auto stop = slotsFolder().getChildFile ("stop");
        {
            Beacon beacon ("fx", []
                           { return makeObject ({ { "pluginId", "none" } }); });
            beacon.setTrack ("Drums", 0xff102030, true);
            beacon.onLoadRequest = [] (const juce::var& request, Beacon::Completion done)
            {
                auto ok = request["pluginId"].toString() == "bass-1";
                // Answers from a later message instead of inside the handler, so the request is
                // really pending for a while. An empty text means success and reaches the record
                // as "ok".
                juce::MessageManager::callAsync ([done, ok]
                                                 { done (ok ? "" : "That plugin isn't installed."); });
            };
            // The limit also ends this process if the parent dies without creating the stop file.
            ASSERT_TRUE (testing::pumpUntil ([&]
                                             { return stop.existsAsFile(); },
                                             30000));
        }
    }

    using Handshake = testing::SlotsFolderTest;

    TEST_F (Handshake, mainProductAndSlotProcessCompleteALoad)
    {
        auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            env.emplace_back (*e);
        env.emplace_back (std::string (childFlag) + "=1");
        std::vector<char*> envp;
        // These pointers lead into the strings of env, so they are taken only once env is
        // complete; adding to it later could move the strings.
        for (auto& e : env)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        // argv needs writable characters, hence named strings that live until posix_spawn has
        // returned.
        std::string program = self.toStdString(), filter = "--gtest_filter=SlotProcess.child";
        char* argv[] = { program.data(), filter.data(), nullptr };
        // The second process's own test report would only interleave with this one's.
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init (&quiet);
        posix_spawn_file_actions_addopen (&quiet, 1, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        auto spawned = posix_spawn (&child, program.c_str(), &quiet, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy (&quiet);
        ASSERT_EQ (spawned, 0);

        // Assertions leave the test early, and this keeps the child from outliving it. The check
        // for a positive pid matters: kill with pid 0 would signal the whole process group of the
        // test.
        struct Reaper
        {
            pid_t pid;
            ~Reaper()
            {
                if (pid > 0)
                {
                    kill (pid, SIGKILL);
                    waitpid (pid, nullptr, 0);
                }
            }
        } reaper { child };

        auto waitFor = [] (const std::function<bool()>& condition)
        {
            // 1000 tries with 10 ms between them, so roughly ten seconds before giving up.
            for (int i = 0; i < 1000; ++i, juce::Thread::sleep (10))
                if (condition())
                    return true;
            return false;
        };

        juce::String slotId;
        ASSERT_TRUE (waitFor ([&]
                              {
            auto live = listSlots();
            // The track is checked too, so a record written before setTrack took effect doesn't
            // end the wait.
            if (live.size() == 1 && live[0]["track"].toString() == "Drums")
                slotId = live[0]["id"].toString();
            return slotId.isNotEmpty(); }));
        EXPECT_EQ (listSlots()[0]["kind"].toString(), "fx");
        // Only the colour part of 0xff102030 is published; the leading ff, the alpha, is dropped.
        EXPECT_EQ (listSlots()[0]["colour"].toString(), "#102030");

        auto resultFor = [&] (const juce::String& req)
        {
            juce::String result;
            waitFor ([&]
                     {
                auto record = readJsonFile (recordFile (slotId));
                // The id must match because the record may still hold the previous answer;
                // otherwise the second call could return the first one's "ok". On a timeout the
                // result stays empty and the caller's comparison fails.
                if (record["req"].toString() == req && record["result"].toString() != "loading")
                    result = record["result"].toString();
                return result.isNotEmpty(); });
            return result;
        };

        auto req = requestLoad (slotId, makeObject ({ { "pluginId", "bass-1" }, { "version", 1 }, { "name", "Bass" } }));
        ASSERT_NE (req, "");
        EXPECT_EQ (resultFor (req), "ok");

        auto refused = requestLoad (slotId, makeObject ({ { "pluginId", "missing" } }));
        ASSERT_NE (refused, "");
        EXPECT_EQ (resultFor (refused), "That plugin isn't installed.");

        folder.getChildFile ("stop").create();
        int status = -1;
        ASSERT_EQ (waitpid (child, &status, 0), child);
        // The child has been collected and its pid may be reused, so the reaper must not signal it
        // any more.
        reaper.pid = 0;
        // GoogleTest exits with a non-zero code on failure, so this also reports failed checks
        // inside the child.
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);

        EXPECT_FALSE (recordFile (slotId).existsAsFile()) << "the slot removed its record as it closed";
        EXPECT_TRUE (listSlots().isEmpty());
    }

} // namespace
} // namespace zb::slots
