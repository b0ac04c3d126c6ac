/*
 * Checks how many jobs run at once, in what order they start, what the pool's threads are called
 * and what destroying a pool does to a running job. Jobs are held at gates, so a test decides when
 * a thread becomes free, and the test thread polls shared flags with a time limit. The jobs
 * capture locals of the test by reference, so they have to finish before those locals go.
 */
#include "bridge/core/JobPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace zb
{
namespace
{
    // A gate that blocks jobs until it is opened.
    struct Gate
    {
        void open()
        {
            {
                // The flag changes under the mutex, so a waiter can't miss it between testing it
                // and going to sleep.
                const std::lock_guard<std::mutex> lock (mutex);
                isOpen = true;
            }
            changed.notify_all();
        }
        void wait()
        {
            std::unique_lock<std::mutex> lock (mutex);
            // The predicate lets a job through a gate that was opened before it arrived, and sends
            // it back to sleep after a spurious wake-up.
            changed.wait (lock, [this]
                          { return isOpen; });
        }
        std::mutex mutex;
        std::condition_variable changed;
        bool isOpen = false;
    };

    bool waitFor (const std::function<bool()>& condition)
    {
        // 5000 tries with a sleep of 1 ms each give up after roughly five seconds or more.
        for (int i = 0; i < 5000; ++i)
        {
            if (condition())
                return true;
            juce::Thread::sleep (1);
        }
        return false;
    }
} // namespace

TEST (JobPool, AFourthJobWaitsForAFreeThread)
{
    auto& pool = jobPool();
    ASSERT_EQ (pool.getNumThreads(), 3);

    Gate gates[3];
    std::atomic<int> started { 0 }, finished { 0 };
    std::atomic<bool> fourthStarted { false };
    for (auto& gate : gates)
        runOnPool ([&]
                   {
                       ++started;
                       gate.wait();
                       ++finished; });
    runOnPool ([&]
               { fourthStarted = true; });

    ASSERT_TRUE (waitFor ([&]
                          { return started == 3; }));
    // Gives a fourth job that wrongly started time to show itself.
    juce::Thread::sleep (50);
    EXPECT_FALSE (fourthStarted.load());

    gates[1].open();
    EXPECT_TRUE (waitFor ([&]
                          { return fourthStarted.load(); }));
    gates[0].open();
    gates[2].open();
    EXPECT_TRUE (waitFor ([&]
                          { return finished == 3; }));
}

TEST (JobPool, ThreadsCarryTheProductsName)
{
    // The name is a plain string: it is written before this flag is set and read only after the
    // flag is seen.
    std::atomic<bool> done { false };
    juce::String name;
    runOnPool ([&]
               {
                   name = juce::Thread::getCurrentThread()->getThreadName();
                   done = true; });
    ASSERT_TRUE (waitFor ([&]
                          { return done.load(); }));
    EXPECT_EQ (name, "Zembroline jobs");
}

TEST (JobPool, JobsStartInQueueOrder)
{
    JobPool pool (1, "ordered");
    Gate gate;
    pool.addJob ([&]
                 { gate.wait(); });

    std::mutex mutex;
    std::vector<int> order;
    for (int i = 0; i < 20; ++i)
        pool.addJob ([&, i]
                     {
                         const std::lock_guard<std::mutex> lock (mutex);
                         order.push_back (i); });
    // The only thread sits at the gate until all twenty jobs are queued, so none can start early.
    gate.open();
    ASSERT_TRUE (waitFor ([&]
                          {
                              const std::lock_guard<std::mutex> lock (mutex);
                              return order.size() == 20; }));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (order[(size_t) i], i);
}

TEST (JobPool, DestroyingAPoolLetsTheRunningJobFinish)
{
    std::atomic<bool> finished { false };
    {
        JobPool pool (1, "short-lived");
        std::atomic<bool> running { false };
        pool.addJob ([&]
                     {
                         running = true;
                         juce::Thread::sleep (30);
                         finished = true; });
        ASSERT_TRUE (waitFor ([&]
                              { return running.load(); }));
    }
    EXPECT_TRUE (finished.load());
}
} // namespace zb
