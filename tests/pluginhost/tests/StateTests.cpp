/*
 * Checks a hosted plugin's state handling from the host's side, using the plugin instance and
 * load() that the HostedPlugin fixture supplies. The tests treat state as an opaque byte block:
 * stateOf takes a snapshot, setStateInformation feeds one back, and a second snapshot is compared
 * byte for byte. They cover repeated round trips, transfer to another instance, foreign data, and
 * saving while another thread processes audio.
 */
#include "HostFixture.h"

namespace zb::pluginhost
{
namespace
{
    juce::MemoryBlock stateOf (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock block;
        plugin.getStateInformation (block);
        return block;
    }
} // namespace

TEST_F (HostedPlugin, StateIsStableOverRepeatedSaveAndRestore)
{
    const auto first = stateOf (*plugin);
    for (int round = 0; round < 50; ++round)
    {
        auto saved = stateOf (*plugin);
        plugin->setStateInformation (saved.getData(), (int) saved.getSize());
        // Compares with the snapshot from before the loop, not with this round's, so a small drift
        // per round can't go unnoticed.
        ASSERT_EQ (stateOf (*plugin), first) << "round " << round;
    }
}

TEST_F (HostedPlugin, StateMovesToANewInstance)
{
    const auto saved = stateOf (*plugin);
    auto other = load();
    ASSERT_NE (other, nullptr);
    other->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (stateOf (*other), saved);
    other->releaseResources();
}

TEST_F (HostedPlugin, SurvivesRestoringStatesThatAreNotItsOwn)
{
    const auto saved = stateOf (*plugin);
    // The fixed seed gives the same noise on every run, so a failure can be reproduced.
    juce::Random random (7);
    const std::vector<juce::MemoryBlock> junk {
        juce::MemoryBlock(),
        juce::MemoryBlock ("x", 1),
        juce::MemoryBlock ("[1, 2, 3]", 9),
        juce::MemoryBlock ("{\"schema\": ", 11),
    };
    for (const auto& block : junk)
        plugin->setStateInformation (block.getData(), (int) block.getSize());
    for (int round = 0; round < 20; ++round)
    {
        // The range excludes its end, so sizes run from 1 to 4095 bytes; the empty block is
        // covered by the list above.
        juce::MemoryBlock noise ((size_t) random.nextInt ({ 1, 4096 }));
        random.fillBitsRandomly (noise.getData(), noise.getSize());
        plugin->setStateInformation (noise.getData(), (int) noise.getSize());
    }
    processAndCheck (*plugin, { 512 });
    plugin->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (stateOf (*plugin), saved);
}

TEST_F (HostedPlugin, SavesStateWhileProcessing)
{
    std::atomic<bool> done { false };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (std::max (2, plugin->getTotalNumOutputChannels()), 512);
                           juce::MidiBuffer midi;
                           while (! done.load())
                           {
                               buffer.clear();
                               plugin->processBlock (buffer, midi);
                           } });
    const auto first = stateOf (*plugin);
    for (int round = 0; round < 200; ++round)
    {
        auto saved = stateOf (*plugin);
        plugin->setStateInformation (saved.getData(), (int) saved.getSize());
    }
    // Must come before the join, or the audio loop never ends. The loop above holds no ASSERT for
    // a similar reason: returning early would destroy a joinable thread, which terminates the
    // process.
    done = true;
    audio.join();
    EXPECT_EQ (stateOf (*plugin), first);
}
} // namespace zb::pluginhost
