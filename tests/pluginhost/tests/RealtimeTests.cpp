#include "HostFixture.h"
#include "RealtimeHooks.h"

#include <mutex>
#include <thread>

namespace zb::pluginhost
{
TEST_F (HostedPlugin, HooksSeeAllocationsAndLocksInsideThePlugin)
{
    RealtimeCounts counts;
    {
        RealtimeScope scope;
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        counts = scope.counts();
    }
    EXPECT_GT (counts.allocations, 0) << "the hooks do not reach the plug-in's allocations";

    // The host's own calls are not the plug-in's.
    {
        RealtimeScope scope;
        std::mutex mutex;
        mutex.lock();
        mutex.unlock();
        static int* volatile sink = nullptr;
        sink = new int (1);
        delete sink;
        counts = scope.counts();
    }
    EXPECT_EQ (counts.locks, 0);
    EXPECT_EQ (counts.allocations, 0);
}

namespace
{
    /** Processes the block sizes on a thread of its own under a RealtimeScope, every seventh block
    bypassed when asked, while the body runs on the calling thread. */
    template <typename Body>
    RealtimeCounts processWatched (juce::AudioPluginInstance& plugin, const std::vector<int>& sizes, bool toggleBypass, Body&& alongside)
    {
        constexpr int maxBlock = 2048;
        RunningPlayHead playHead (48000.0);
        plugin.setPlayHead (&playHead);

        RealtimeCounts counts;
        bool finite = true;
        std::atomic<bool> done { false };
        std::thread audio ([&]
                           {
                           juce::AudioBuffer<float> buffer (std::max ({ plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels(), 1 }), maxBlock);
                           juce::MidiBuffer midi;
                           midi.ensureSize (4096);
                           juce::Random random (29);
                           RealtimeScope scope;
                           int block = 0;
                           for (const int n : sizes)
                           {
                               buffer.setSize (buffer.getNumChannels(), n, false, false, true);
                               fillNoise (buffer, n, random);
                               midi.clear();
                               if (plugin.acceptsMidi())
                                   addTestNotes (midi, block, n);
                               if (toggleBypass && block % 7 == 6)
                                   plugin.processBlockBypassed (buffer, midi);
                               else
                                   plugin.processBlock (buffer, midi);
                               finite = finite && allFinite (buffer, n);
                               playHead.advance (n);
                               ++block;
                           }
                           counts = scope.counts();
                           done = true; });
        alongside (done);
        audio.join();
        plugin.setPlayHead (nullptr);
        EXPECT_TRUE (finite);
        return counts;
    }
} // namespace

TEST_F (HostedPlugin, ProcessingThreadNeitherAllocatesNorLocks)
{
    plugin->prepareToPlay (48000.0, 2048);
    const auto sizes = varyingBlockSizes (2048, 1500, 17);
    const auto counts = processWatched (*plugin, sizes, false, [] (std::atomic<bool>&) {});
    EXPECT_EQ (counts.allocations, 0);
    // JUCE's VST3 wrapper holds the processor's callback lock around every block (it blocks only
    // while the host suspends processing); that is the one lock allowed per block.
    EXPECT_LE (counts.locks, (int) sizes.size());
}

TEST_F (HostedPlugin, ParameterChangesWhileProcessingAllocateNothing)
{
    plugin->prepareToPlay (48000.0, 2048);
    auto& parameters = plugin->getParameters();
    const auto sizes = varyingBlockSizes (2048, 1500, 19);

    // Automation from a second thread, bypass included, and bypassed blocks now and then.
    const auto counts = processWatched (*plugin, sizes, true, [&] (std::atomic<bool>& done)
                                        {
                                            juce::Random random (23);
                                            while (! done.load())
                                            {
                                                if (! parameters.isEmpty())
                                                    parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (random.nextFloat());
                                                std::this_thread::yield();
                                            } });
    EXPECT_EQ (counts.allocations, 0);
    // Besides the callback lock, JUCE's wrapper takes each changed parameter's listener lock
    // (uncontended unless a listener is being added) when it applies a host change.
    EXPECT_LE (counts.locks, (int) sizes.size() * (1 + parameters.size()));
}
} // namespace zb::pluginhost
