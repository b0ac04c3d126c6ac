#pragma once

#include <functional>
#include <system_error>
#include <thread>

namespace zb::net
{
/** Runs job on a new detached thread; false when no thread could be started.

    Used instead of juce::Thread::launch, whose self-deleting thread can finish and free its
    own lock while the launching thread still holds it (a job that ends at once is enough). */
inline bool launchDetached (std::function<void()> job)
{
    try
    {
        std::thread (std::move (job)).detach();
        return true;
    }
    catch (const std::system_error&)
    {
        return false;
    }
}
} // namespace zb::net
