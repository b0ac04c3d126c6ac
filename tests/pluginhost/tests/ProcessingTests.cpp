/*
 * Stresses processing through changing sample rates, block sizes, prepare and release calls, and
 * parameter values. The first two tests rely on processAndCheck, while the last runs its own loop
 * beside a second thread that keeps changing parameters. Fixed seeds repeat the same sizes and
 * noise in each run, though the interleaving of the two threads can differ.
 */
#include "HostFixture.h"

#include <thread>

namespace zb::pluginhost
{
TEST_F (HostedPlugin, ProcessesAtEveryRateWithBlockSizesChangingEveryBlock)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        plugin->releaseResources();
        plugin->prepareToPlay (rate, 4096);
        RunningPlayHead playHead (rate);
        plugin->setPlayHead (&playHead);
        // The rate doubles as the seed, so each rate gets its own sequence of 120 sizes, none
        // above the 4096 prepared for.
        processAndCheck (*plugin, varyingBlockSizes (4096, 120, (juce::int64) rate));
        // The play head is local to this iteration, so the plug-in must drop its pointer before
        // the object is destroyed.
        plugin->setPlayHead (nullptr);
    }
}

TEST_F (HostedPlugin, SurvivesPrepareAndReleaseCycles)
{
    juce::Random random (3);
    const double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 22050.0 };
    for (int cycle = 0; cycle < 20; ++cycle)
    {
        const int block = 1 + random.nextInt (4096);
        plugin->releaseResources();
        plugin->prepareToPlay (rates[cycle % 5], block);
        // The second size is drawn from 1 to block, so neither exceeds what was just prepared.
        // Over 20 cycles each of the five rates comes up four times.
        processAndCheck (*plugin, { block, 1 + random.nextInt (block) });
    }
    // Releasing twice and preparing twice in a row must leave the plug-in able to process.
    plugin->releaseResources();
    plugin->releaseResources();
    plugin->prepareToPlay (48000.0, 512);
    plugin->prepareToPlay (48000.0, 512);
    processAndCheck (*plugin, { 512 });
}

TEST_F (HostedPlugin, SurvivesRandomParameterChangesWhileProcessing)
{
    auto& parameters = plugin->getParameters();
    // The changer thread draws an index below the parameter count, which needs at least one
    // parameter.
    ASSERT_FALSE (parameters.isEmpty());

    std::atomic<bool> done { false };
    std::thread changer ([&]
                         {
                             juce::Random random (11);
                             while (! done.load())
                             {
                                 auto* parameter = parameters[random.nextInt (parameters.size())];
                                 parameter->beginChangeGesture();
                                 parameter->setValueNotifyingHost (random.nextFloat());
                                 parameter->endChangeGesture();
                                 std::this_thread::yield();
                             } });

    plugin->prepareToPlay (48000.0, 1024);
    juce::AudioBuffer<float> buffer (std::max ({ plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels(), 1 }), 1024);
    juce::MidiBuffer midi;
    juce::Random random (5);
    for (const int n : varyingBlockSizes (1024, 2000, 9))
    {
        buffer.setSize (buffer.getNumChannels(), n, false, false, true);
        fillNoise (buffer, n, random);
        plugin->processBlock (buffer, midi);
        // Only finiteness is checked here, since the parameters change at unpredictable moments.
        ASSERT_TRUE (allFinite (buffer, n));
    }
    done = true;
    // Joining first means the changer can no longer alter the values read below.
    changer.join();

    for (auto* parameter : parameters)
    {
        // Hosts see parameter values normalised to 0 to 1, whatever range the plug-in uses inside.
        const float value = parameter->getValue();
        EXPECT_TRUE (value >= 0.0f && value <= 1.0f) << parameter->getName (64);
    }
}
} // namespace zb::pluginhost
