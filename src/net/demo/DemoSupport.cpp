#include "DemoSupport.h"

#include <atomic>
#include <iostream>
#include <memory>
#include <mutex>

namespace demo
{
void say (const juce::String& line)
{
    static std::mutex lock;
    std::lock_guard<std::mutex> guard (lock);
    std::cout << line << std::endl;
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }

    return true;
}

void onWorker (std::function<void()> job)
{
    auto finished = std::make_shared<std::atomic<bool>> (false);

    juce::Thread::launch ([job = std::move (job), finished]
                          {
                              job();
                              finished->store (true); });

    // The job holds references into the caller's frame: never return before it is done.
    while (! finished->load())
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
}

double secondsSince (double startedMs)
{
    return (juce::Time::getMillisecondCounterHiRes() - startedMs) / 1000.0;
}

} // namespace demo
