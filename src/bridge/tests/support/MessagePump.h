#pragma once

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <functional>

namespace juce
{
// JUCE's own one-message step of its dispatch loop; its modal loops are off in this build.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace zb::test
{
/** Makes the test's main thread the message thread for the whole executable. The manager is
    left for the process exit: process-wide objects with timers outlive the tests. */
class MessageThreadEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { juce::MessageManager::getInstance(); }

    // Stops JUCE's timer thread before the statics it uses are destroyed at exit.
    void TearDown() override { juce::DeletedAtShutdown::deleteAll(); }
};

/** Dispatches messages on the message thread until the condition holds or the time runs out;
    returns the condition. */
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

/** Dispatches whatever is already queued. */
inline void pumpPending()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}
} // namespace zb::test

#define ZB_TEST_MESSAGE_THREAD \
    [[maybe_unused]] static auto* const zbMessageThreadEnvironment = ::testing::AddGlobalTestEnvironment (new ::zb::test::MessageThreadEnvironment())
