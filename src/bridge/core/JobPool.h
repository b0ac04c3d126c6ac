#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zb
{
/** A fixed set of threads that run queued jobs in queue order, as many at a time as there are
    threads. A started job runs to its end; there is no cancel and no priority. Shared by every
    processor of the process. */
class JobPool
{
public:
    JobPool (int numThreads, const juce::String& threadName);

    /** Lets the running jobs finish and drops the queued ones. Never call from a job. */
    ~JobPool();

    /** For process exit: refuses new jobs and drops the queued ones; running jobs go on, and
        every thread then waits for ever instead of ending, so that no thread's own clean-up
        (the TLS library has one) runs while the process's libraries are torn down. Returns at
        once. Any thread. */
    void parkAtExit();

    /** Queues the job and returns at once. Any thread; never blocks on a job. */
    void addJob (std::function<void()> job);

    int getNumThreads() const { return (int) workers.size(); }

private:
    class Worker;

    bool nextJob (std::function<void()>& job, juce::Thread& worker);

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
    bool parked = false;
    std::vector<std::unique_ptr<Worker>> workers;

    JUCE_DECLARE_NON_COPYABLE (JobPool)
};

/** The process-wide pool: three threads named "Zembroline jobs", made on first use. It is
    parked at process exit and never destroyed, so a job still running while static objects
    are torn down never returns into a freed pool. */
JobPool& jobPool();

/** Queues the job on the process-wide pool and returns at once. Any thread. */
void runOnPool (std::function<void()> job);
} // namespace zb
