#pragma once

#include <Standin.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace zb::net::testing
{
/** Every test here talks to one stand-in per process, reset before each test. The API base
    points at it, so library stream URLs are recognised as the service's own. */
class StandinTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        auto& standin = test::Standin::shared();
        ASSERT_TRUE (standin.isRunning()) << standin.startError();
        setenv ("ZEMBROLINE_API_BASE", standin.url ("").toRawUTF8(), 1);
    }

    void SetUp() override
    {
        ASSERT_TRUE (standin.isRunning()) << standin.startError();
        standin.reset();
    }

    test::Standin& standin = test::Standin::shared();
};

/** Milliseconds since an arbitrary start, for measuring how soon something ends. */
inline double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

} // namespace zb::net::testing
