#include "bridge/core/JobPool.h"

#include <cstdlib>

namespace zb
{
class JobPool::Worker : public juce::Thread
{
public:
    Worker (JobPool& p, const juce::String& name)
        : juce::Thread (name), pool (p) {}

    void run() override
    {
        std::function<void()> job;
        while (pool.nextJob (job, *this))
        {
            job();
            job = nullptr;
        }
    }

private:
    JobPool& pool;
};

JobPool::JobPool (int numThreads, const juce::String& threadName)
{
    for (int i = 0; i < numThreads; ++i)
        workers.push_back (std::make_unique<Worker> (*this, threadName));

    for (auto& worker : workers)
        worker->startThread();
}

JobPool::~JobPool()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
        queue.clear();
    }
    wake.notify_all();

    for (auto& worker : workers)
        worker->stopThread (-1);
}

void JobPool::parkAtExit()
{
    const std::lock_guard<std::mutex> lock (mutex);
    stopping = true;
    parked = true;
    queue.clear();
}

void JobPool::addJob (std::function<void()> job)
{
    if (job == nullptr)
        return;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (stopping)
            return;

        queue.push_back (std::move (job));
    }
    wake.notify_one();
}

bool JobPool::nextJob (std::function<void()>& job, juce::Thread&)
{
    std::unique_lock<std::mutex> lock (mutex);
    wake.wait (lock, [this]
               { return stopping || ! queue.empty(); });

    // A thread that ended now would run its TLS library's per-thread clean-up while that
    // library is being torn down.
    if (parked)
        wake.wait (lock, []
                   { return false; });

    if (stopping)
        return false;

    job = std::move (queue.front());
    queue.pop_front();
    return true;
}

JobPool& jobPool()
{
    // Joining at static destruction would wait for a job that may never end, and would free
    // the queue under one that does. At exit nothing new starts; running jobs end on their own
    // (the transport cancels their requests before the TLS library goes).
    static JobPool* const pool = []
    {
        auto* p = new JobPool (3, "Zembroline jobs");
        std::atexit ([]
                     { jobPool().parkAtExit(); });
        return p;
    }();
    return *pool;
}

void runOnPool (std::function<void()> job)
{
    jobPool().addJob (std::move (job));
}
} // namespace zb
