/*
 * Gives every test in the suite a freshly prepared processor and drives it with predictable audio.
 * useLayout swaps the bus layout, and run writes the ramp, calls the audio callback and then moves
 * both the sample count and the play head on, so a test can compute the expected sample from its
 * position. runPaced repeats run one block at a time against a clock.
 */
#include "ProcessorFixture.h"

ZB_TEST_MESSAGE_THREAD;
ZB_TEST_TEMP_HOME;

namespace zb::test
{
void ProcessorTest::SetUpTestSuite()
{
    // The bridge's sign-in manager keeps its tokens in memory without a session bus.
    ::unsetenv ("DBUS_SESSION_BUS_ADDRESS");
}

void ProcessorTest::SetUp()
{
    processor = std::make_unique<ZembrolineProcessor>();
    processor->setPlayHead (&head);
    processor->prepareToPlay (48000.0, 4096);
}

void ProcessorTest::TearDown()
{
    processor.reset();
    // Comes after the reset so that messages still queued when the processor goes are handled
    // here, not in the next test.
    pumpPending();
}

void ProcessorTest::useLayout (int inputs, int outputs)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (inputs));
    layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (outputs));
    ASSERT_TRUE (processor->setBusesLayout (layout));
    processor->prepareToPlay (48000.0, 4096);
}

float rampSample (int channel, juce::int64 k)
{
    // Wraps every 1,000,000 samples, which keeps the value in [0, 1).
    const float value = (float) ((k % 1000000) / 1.0e6);
    return channel % 2 == 0 ? value : -value;
}

void ProcessorTest::run (int count, int n, bool bypassed)
{
    const int channels = juce::jmax (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
    for (int block = 0; block < count; ++block)
    {
        buffer.setSize (channels, n, false, false, true);
        buffer.clear();
        for (int channel = 0; channel < processor->getTotalNumInputChannels(); ++channel)
            for (int i = 0; i < n; ++i)
                buffer.setSample (channel, i, rampSample (channel, fed + i));
        if (bypassed)
            processor->processBlockBypassed (buffer, midi);
        else
            processor->processBlock (buffer, midi);
        fed += n;
        head.advance (n);
    }
}
void ProcessorTest::runPaced (int count, int n)
{
    // 512 samples last 10.67 ms at 48 kHz, so a block may take 0.53 ms.
    const double msPerBlock = n / 48.0 / 20.0;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (int block = 0; block < count; ++block)
    {
        run (1, n);
        // Counted from the start, so a sleep that runs over doesn't add up across blocks.
        const auto due = start + (block + 1) * msPerBlock;
        while (juce::Time::getMillisecondCounterHiRes() < due)
            juce::Thread::sleep (1);
    }
}
} // namespace zb::test
