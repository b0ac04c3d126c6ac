#include "slot/sync/SyncService.h"

#include "slot/index/AudioIndex.h"
#include "slot/tests/support/LibraryFixtures.h"

#include <condition_variable>

namespace
{
using namespace zbhost;

/** A run that reports its number, optionally waiting until released or stopped. */
struct FakeRuns
{
    std::atomic<int> started { 0 };
    std::atomic<bool> hold { false };
    std::atomic<bool> sawStop { false };
    std::atomic<bool> ignoreStop { false }; // as a run inside a long download

    SyncService::Run run()
    {
        return [this] (std::atomic<bool>& stop)
        {
            // The run's number travels in the report's added count, so delivered shows which runs
            // got through.
            const int n = ++started;
            while (hold.load() && (ignoreStop.load() || ! stop.load()))
                juce::Thread::sleep (1);
            // Written only after the loop, so it stays false while a run is held, even if a stop
            // has been asked for.
            sawStop = stop.load();
            SyncReport r;
            r.added = n;
            return r;
        };
    }
};

struct Clock
{
    juce::uint32 now = 1000000;
    SyncService::Clock get()
    {
        return [this]
        { return now; };
    }
};

class Service : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::MessageManager::getInstance();
        service.addListener ([this] (const SyncReport& r)
                             { delivered.push_back (r.added); });
    }

    void TearDown() override { juce::MessageManager::deleteInstance(); }

    bool deliveredCount (size_t n)
    {
        return slottest::pumpUntil ([&]
                                    { return delivered.size() >= n; },
                                    5000);
    }

    // The service comes last, so it is destroyed first, while the runs, clock and list its
    // callbacks point to still exist.
    FakeRuns runs;
    Clock clock;
    std::vector<int> delivered;
    SyncService service { runs.run(), clock.get() };
};

TEST_F (Service, startsOnlyForClientsAndHonoursTheIntervalAfterADelivery)
{
    service.start (0);
    slottest::pumpFor (50);
    EXPECT_EQ (runs.started, 0) << "no client";

    service.addClient();
    service.start (60000);
    ASSERT_TRUE (deliveredCount (1)) << "the first run of the process is never held back";

    // 1000 is less than the interval of 60000 since the delivery, so this start is refused; below,
    // 0 lets one through at once and 31000 passes 30000.
    clock.now += 1000;
    service.start (60000);
    slottest::pumpFor (50);
    EXPECT_EQ (runs.started, 1);

    service.start (0);
    ASSERT_TRUE (deliveredCount (2));
    clock.now += 31000;
    service.start (30000);
    ASSERT_TRUE (deliveredCount (3));
    EXPECT_EQ (delivered, (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ (service.lastReport().added, 3);
    service.removeClient();
}

TEST_F (Service, aStartWhileRunningDoesNothing)
{
    service.addClient();
    // Set before the first start, so the run cannot end between the three calls.
    runs.hold = true;
    service.start (0);
    service.start (0);
    service.start (0);
    juce::Thread::sleep (50);
    EXPECT_TRUE (service.isRunning());
    runs.hold = false;
    ASSERT_TRUE (deliveredCount (1));
    // Time for a second run to show up in the count, had one been queued.
    slottest::pumpFor (50);
    EXPECT_EQ (runs.started, 1);
    service.removeClient();
}

TEST_F (Service, theLastClientLeavingStopsTheRunWithoutWaitingAndWithoutADelivery)
{
    service.addClient();
    service.addClient();
    runs.hold = true;
    service.start (0);
    ASSERT_TRUE (slottest::pumpUntil ([&]
                                      { return runs.started == 1; }));
    service.removeClient();
    // A stop would end the held loop within about a millisecond and set sawStop, so 20 ms is
    // enough to notice one.
    juce::Thread::sleep (20);
    EXPECT_FALSE (runs.sawStop) << "one client is left";

    // A run that takes its time to notice the stop must not hold the message thread.
    runs.ignoreStop = true;
    const auto before = juce::Time::getMillisecondCounterHiRes();
    service.removeClient();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 5.0);
    EXPECT_FALSE (runs.sawStop) << "still running";
    runs.hold = false;
    slottest::pumpFor (100);
    EXPECT_TRUE (runs.sawStop);
    EXPECT_TRUE (delivered.empty());

    // The stopped run does not count against the interval.
    service.addClient();
    // The clock has not moved; the start passes because nothing was delivered yet. The report says
    // 2, as the stopped run took number 1.
    service.start (60000);
    ASSERT_TRUE (deliveredCount (1));
    EXPECT_EQ (delivered, std::vector<int> { 2 });
    service.removeClient();
}

TEST_F (Service, aListenerRemovedDuringADeliveryIsSkipped)
{
    std::vector<juce::String> heard;
    int second = -1;
    // Captures second by reference, so at delivery it sees the id assigned below. The listener it
    // adds must not hear the delivery under way.
    service.addListener ([&] (const SyncReport&)
                         {
        heard.push_back ("first");
        service.removeListener (second);
        service.addListener ([&] (const SyncReport&) { heard.push_back ("late"); }); });
    second = service.addListener ([&] (const SyncReport&)
                                  { heard.push_back ("second"); });
    service.addClient();
    service.start (0);
    ASSERT_TRUE (deliveredCount (1));
    EXPECT_EQ (heard, std::vector<juce::String> { "first" });
    service.removeClient();
}

class LibraryRun : public slottest::StandinLibraryTest
{
};

TEST_F (LibraryRun, aSignedOutRunSkipsTheAudioIndex)
{
    slottest::TempDir dir;
    AudioIndex index (dir.file ("library.db"));
    auto auth = slottest::signedInAtStandin (false);
    std::atomic<bool> stop { false };
    PluginSyncOptions options;
    // A fresh lock name keeps this run from waiting on another sync on the machine.
    options.lockName = "zb-test-sync-" + juce::Uuid().toDashedString();
    const auto report = runLibrarySync (*auth, dir.file ("Plugins"), index, stop, options);
    EXPECT_TRUE (report.signedOut);
    EXPECT_EQ (report.audioLine, "");
    EXPECT_EQ (report.summary(), "Sign in to get the plugins you build on Zembroline.");
}

TEST_F (LibraryRun, aSignedInRunSyncsThePluginsThenTheAudio)
{
    slottest::TempDir dir;
    AudioIndex index (dir.file ("library.db"));
    auto auth = slottest::signedInAtStandin();
    slottest::setLibrary (slottest::object ({ { "generate", slottest::object ({ { "count", 3 } }) } }));
    std::atomic<bool> stop { false };
    PluginSyncOptions options;
    options.lockName = "zb-test-sync-" + juce::Uuid().toDashedString();
    const auto report = runLibrarySync (*auth, dir.file ("Plugins"), index, stop, options);
    EXPECT_EQ (report.error, "");
    EXPECT_EQ (report.audioLine, "");
    EXPECT_EQ (index.count(), 3);
    // The tagged plug-in listing must come first, then the untagged one for audio, one request
    // each.
    juce::StringArray order;
    for (auto& r : standin.requests())
        if (r.path == "/api/library")
            order.add (r.query);
    EXPECT_EQ (order, juce::StringArray ({ "tag=zb_plugin&pageLimit=100", "pageLimit=100" }));
}

} // namespace
