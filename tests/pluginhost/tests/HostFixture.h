#pragma once

#include "PluginHost.h"

#include <gtest/gtest.h>

namespace zb::pluginhost
{
/** Loads a fresh instance of the plug-in under test for every test, on a JUCE message thread
    that the whole executable shares. */
class HostedPlugin : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    /** A new instance prepared at the rate with its default layout. */
    std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0, int blockSize = 512);

    /** Runs blocks of the given sizes through the plug-in, input noise, checking the output is
        finite and, for a pass-through plug-in, equal to the input. */
    void processAndCheck (juce::AudioPluginInstance& plugin, const std::vector<int>& blockSizes, bool bypassed = false);

    static Expectations expected;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

/** Block sizes 1 to limit, each differing from the one before. */
std::vector<int> varyingBlockSizes (int limit, int count, juce::int64 seed);
} // namespace zb::pluginhost
