#include "bridge/core/JobPool.h"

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

    if (stopping)
        return false;

    job = std::move (queue.front());
    queue.pop_front();
    return true;
}

JobPool& jobPool()
{
    static JobPool pool (3, "Zembroline jobs");
    return pool;
}

void runOnPool (std::function<void()> job)
{
    jobPool().addJob (std::move (job));
}
} // namespace zb
