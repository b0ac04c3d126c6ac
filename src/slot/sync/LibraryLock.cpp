#include "slot/sync/LibraryLock.h"

namespace zbhost
{
namespace
{
    constexpr int pollMs = 25;
}

LibraryLock::LibraryLock (const juce::String& name)
    : lock (name)
{
}

LibraryLock::~LibraryLock()
{
    if (held)
        lock.exit();
}

LibraryLock::Outcome LibraryLock::enter (int timeoutMs, const std::atomic<bool>* stop)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    for (;;)
    {
        if (stop != nullptr && stop->load())
            return Outcome::stopped;
        // Short tries keep the stop flag in view; the lock itself has no way to be woken.
        if (lock.enter (0))
        {
            held = true;
            return Outcome::entered;
        }
        if ((juce::int32) (juce::Time::getMillisecondCounter() - deadline) >= 0)
            return Outcome::busy;
        juce::Thread::sleep (pollMs);
    }
}

} // namespace zbhost
