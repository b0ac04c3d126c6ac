#pragma once

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace juce
{
// The platform's dispatch step; declared here because the modal loop helpers are compiled out.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace zb::slots::testing
{
/** Dispatches messages on this (the message) thread until the condition holds or the time runs out. */
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }
    return true;
}

/** A fresh slots folder named by ZB_SLOTS_DIR for each test, and a message manager for the beacons. */
class SlotsFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("slots");
        ASSERT_TRUE (folder.createDirectory());
        setenv ("ZB_SLOTS_DIR", folder.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        unsetenv ("ZB_SLOTS_DIR");
        folder.deleteRecursively();
    }

    juce::StringArray fileNames() const
    {
        juce::StringArray names;
        for (auto& f : folder.findChildFiles (juce::File::findFiles, false))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::File folder;
};

} // namespace zb::slots::testing
