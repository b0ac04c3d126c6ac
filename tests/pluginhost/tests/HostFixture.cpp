/*
 * Gives each test its own plug-in instance and holds the processing check that the tests share.
 * The expectations are read once per suite, before the first SetUp uses them to load the plug-in.
 * TearDown releases and destroys the instance while the JUCE environment, which outlives all
 * tests, still exists. processAndCheck works on whichever instance it is handed, so the caller has
 * to prepare it for the largest block first.
 */
#include "HostFixture.h"

namespace zb::pluginhost
{
namespace
{
    /** The message thread of the host: the test's main thread, for the whole executable. */
    class JuceEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
        void TearDown() override { juce.reset(); }

    private:
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    };

    // Registration happens during static initialisation, before the tests run. GoogleTest takes
    // ownership of the environment object.
    const auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
} // namespace

Expectations HostedPlugin::expected;

void HostedPlugin::SetUpTestSuite()
{
    expected = Expectations::fromEnvironment();
}

void HostedPlugin::SetUp()
{
    ASSERT_TRUE (expected.bundle.isNotEmpty()) << "ZB_PLUGIN names no bundle";
    ASSERT_FALSE (expected.layouts.empty()) << "ZB_PLUGIN names no layout";
    plugin = load();
    ASSERT_NE (plugin, nullptr);
}

void HostedPlugin::TearDown()
{
    // TearDown also runs after a fatal failure in SetUp, when there may be no plug-in.
    if (plugin != nullptr)
        plugin->releaseResources();
    plugin.reset();
}

std::unique_ptr<juce::AudioPluginInstance> HostedPlugin::load (double sampleRate, int blockSize)
{
    juce::String error;
    auto instance = loadPlugin (expected.bundle, sampleRate, blockSize, error);
    // This failure is not fatal, so null still reaches the caller; SetUp stops the test on it.
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

void HostedPlugin::processAndCheck (juce::AudioPluginInstance& instance, const std::vector<int>& blockSizes, bool bypassed)
{
    const int ins = instance.getTotalNumInputChannels();
    const int outs = instance.getTotalNumOutputChannels();
    int largest = 1;
    for (auto size : blockSizes)
        largest = std::max (largest, size);

    // Processing is in place, so the buffer needs the larger of the two channel counts: 1 in and 2
    // out takes 2 channels. Sizing it for the largest block lets the setSize calls below reuse the
    // storage.
    juce::AudioBuffer<float> buffer (std::max ({ ins, outs, 1 }), largest);
    juce::AudioBuffer<float> input (std::max (ins, 1), largest);
    juce::MidiBuffer midi;
    juce::Random random (42);

    for (size_t block = 0; block < blockSizes.size(); ++block)
    {
        const int n = blockSizes[block];
        buffer.setSize (buffer.getNumChannels(), n, false, false, true);
        fillNoise (buffer, n, random);
        // The input is saved now because processing overwrites the buffer.
        for (int channel = 0; channel < ins; ++channel)
            input.copyFrom (channel, 0, buffer, channel, 0, n);

        midi.clear();
        if (instance.acceptsMidi())
            addTestNotes (midi, (int) block, n);
        if (bypassed)
            instance.processBlockBypassed (buffer, midi);
        else
            instance.processBlock (buffer, midi);

        // A failed assertion returns from this function only; the calling test carries on after
        // the call.
        ASSERT_TRUE (allFinite (buffer, n)) << "block " << block << " of " << n << " samples";
        if (! expected.passesThrough || ins == 0)
            continue;

        for (int channel = 0; channel < outs; ++channel)
        {
            // A mono input is expected on every output. Otherwise channels are compared by index,
            // and outputs beyond the last input are left unchecked.
            const int source = ins == 1 ? 0 : channel;
            if (source >= ins)
                continue;
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (buffer.getSample (channel, i), input.getSample (source, i))
                    << "output " << channel << ", sample " << i << " of block " << block;
        }
    }
}

std::vector<int> varyingBlockSizes (int limit, int count, juce::int64 seed)
{
    juce::Random random (seed);
    // A limit of 4096 opens with 1, 4096, 2, 4095, 3, so the extremes come up at once. The random
    // sizes that follow are drawn again when they repeat the previous one, and the seed makes the
    // list reproducible.
    std::vector<int> sizes { 1, limit, 2, limit - 1, 3 };
    while ((int) sizes.size() < count)
    {
        const int next = 1 + random.nextInt (limit);
        if (next != sizes.back())
            sizes.push_back (next);
    }
    return sizes;
}
} // namespace zb::pluginhost
