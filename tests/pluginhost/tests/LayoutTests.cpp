/*
 * Checks what the plug-in reports about itself and which bus layouts it takes, against the
 * expectations from the environment. Accepted layouts are applied, prepared and processed, whereas
 * refused ones are only asked about. The bypass tests look at the parameter's initial state and
 * then process with it switched on.
 */
#include "HostFixture.h"

namespace zb::pluginhost
{
namespace
{
    juce::String describe (Layout layout)
    {
        return juce::String (layout.inputs) + " in, " + juce::String (layout.outputs) + " out";
    }

    int channels (const juce::AudioChannelSet& set)
    {
        return set.isDisabled() ? 0 : set.size();
    }
} // namespace

TEST_F (HostedPlugin, ReportsItsNameNoLatencyAndNoTail)
{
    // An empty name field turns this comparison off.
    if (expected.name.isNotEmpty())
    {
        EXPECT_EQ (plugin->getName(), expected.name);
    }
    EXPECT_EQ (plugin->getLatencySamples(), 0);
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
}

TEST_F (HostedPlugin, StartsWithTheFirstExpectedLayout)
{
    const auto layout = plugin->getBusesLayout();
    const auto first = expected.layouts.front();
    EXPECT_EQ (layout.inputBuses.isEmpty() ? 0 : channels (layout.getMainInputChannelSet()), first.inputs);
    EXPECT_EQ (layout.outputBuses.isEmpty() ? 0 : channels (layout.getMainOutputChannelSet()), first.outputs);
}

TEST_F (HostedPlugin, AcceptsAndProcessesEveryExpectedLayout)
{
    for (const auto layout : expected.layouts)
    {
        SCOPED_TRACE (describe (layout).toStdString());
        // The layout is changed only while the plug-in is released, and prepareToPlay follows
        // before any block is processed.
        plugin->releaseResources();
        ASSERT_TRUE (plugin->setBusesLayout (toBusesLayout (*plugin, layout)));
        plugin->prepareToPlay (48000.0, 512);
        // These totals cover all buses, so an extra enabled bus would show up here as well.
        EXPECT_EQ (plugin->getTotalNumInputChannels(), layout.inputs);
        EXPECT_EQ (plugin->getTotalNumOutputChannels(), layout.outputs);
        processAndCheck (*plugin, { 512, 100, 1, 512 });
    }
}

TEST_F (HostedPlugin, RefusesLayoutsItDoesNotSupport)
{
    plugin->releaseResources();
    for (const auto layout : expected.rejected)
    {
        SCOPED_TRACE (describe (layout).toStdString());
        // This is a query that leaves the current layout as it is, so the order of the layouts
        // does not matter.
        EXPECT_FALSE (plugin->checkBusesLayoutSupported (toBusesLayout (*plugin, layout)));
    }
}

TEST_F (HostedPlugin, HasABooleanBypassParameterThatStartsOff)
{
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getNumSteps(), 2);
    EXPECT_EQ (bypass->getValue(), 0.0f);
    EXPECT_EQ (bypass->getName (64), "Bypass");
}

TEST_F (HostedPlugin, ProcessesWhileBypassed)
{
    plugin->getBypassParameter()->setValueNotifyingHost (1.0f);
    // The first run uses the ordinary process call with the parameter on, the second the separate
    // bypass call. For a pass-through plug-in both must return the input unchanged.
    processAndCheck (*plugin, { 512, 7, 512 }, false);
    processAndCheck (*plugin, { 512, 64 }, true);
}
} // namespace zb::pluginhost
