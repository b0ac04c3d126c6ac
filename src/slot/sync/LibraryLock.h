#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace zbhost
{
/** The system-wide lock that lets one process at a time change the Plugins folder and its
    state file. Unlike a plain wait on the inter-process lock, entering it gives up as soon as
    the stop flag is set, so a sync waiting for another process can still be cancelled. */
class LibraryLock
{
public:
    explicit LibraryLock (const juce::String& name);
    ~LibraryLock();

    enum class Outcome
    {
        entered,
        busy, // still held elsewhere after timeoutMs
        stopped
    };

    /** Blocks up to timeoutMs: worker threads only. */
    Outcome enter (int timeoutMs, const std::atomic<bool>* stop);

private:
    juce::InterProcessLock lock;
    bool held = false;

    JUCE_DECLARE_NON_COPYABLE (LibraryLock)
};

} // namespace zbhost
