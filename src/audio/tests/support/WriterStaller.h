#pragma once

#include <juce_core/juce_core.h>

namespace zb::testing
{
/** Holds the shared capture writer thread inside one of its slices until released, as a
    stalled disk would: add it to the thread, wait for entered, signal release when done. */
struct WriterStaller : juce::TimeSliceClient
{
    int useTimeSlice() override
    {
        entered.signal();
        release.wait (10000);
        return 1000;
    }
    juce::WaitableEvent entered, release;
};
} // namespace zb::testing
