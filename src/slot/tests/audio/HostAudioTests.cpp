#include "slot/tests/support/SlotFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using slottest::SlotShell;
using slottest::TempFolders;
using slottest::zipOf;

juce::MidiBuffer notes (int block)
{
    juce::MidiBuffer m;
    if (block == 0)
    {
        m.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 17);
        m.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 90), 200);
    }
    if (block == 3)
        m.addEvent (juce::MidiMessage::noteOff (1, 60), 5);
    return m;
}

// The host rendering a package, next to the engine driven directly with the same events.
TEST (HostAudio, rendersExactlyWhatTheEngineRendersDirectly)
{
    TempFolders folders;
    const int blocks[] = { 512, 1, 37, 4096, 64 };
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SlotShell shell (true);
        shell.prepareToPlay (rate, 4096);
        ASSERT_EQ (shell.host.loadPackageData (zipOf (rt::synth()), false), "");

        auto* direct = zb_engine_create (rate, 4096);
        ASSERT_EQ (rt::synth().loadInto (direct), 0);

        for (int b = 0; b < 5; ++b)
        {
            const int n = blocks[b];
            juce::AudioBuffer<float> buffer (2, n);
            buffer.clear();
            auto midi = notes (b);
            shell.processBlock (buffer, midi);

            std::vector<float> l ((size_t) n), r ((size_t) n);
            for (const auto e : notes (b))
                zb_engine_midi (direct, e.data, e.numBytes, e.samplePosition);
            float* out[2] = { l.data(), r.data() };
            zb_engine_render (direct, nullptr, out, n);
            for (int i = 0; i < n; ++i)
            {
                ASSERT_EQ (buffer.getSample (0, i), l[(size_t) i]) << rate << " block " << b << " at " << i;
                ASSERT_EQ (buffer.getSample (1, i), r[(size_t) i]) << rate << " block " << b << " at " << i;
            }
        }
        zb_engine_destroy (direct);
    }
}

float rmsOf (const juce::AudioBuffer<float>& b, int from, int count)
{
    return b.getRMSLevel (0, from, count);
}

TEST (HostAudio, bypassFadesOverTenMillisecondsAndReversesWithoutAJump)
{
    TempFolders folders;
    SlotShell fx (false);
    fx.prepareToPlay (44100, 512);
    ASSERT_EQ (fx.host.loadPackageData (zipOf (rt::effect()), false), "");

    // An input of ones: the effect (gain 1, width 100 %) passes it, so the output is the mix.
    auto block = [&] (int n)
    {
        juce::AudioBuffer<float> b (2, n);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), 0.5f, n);
        juce::MidiBuffer m;
        fx.processBlock (b, m);
        return b;
    };
    for (int i = 0; i < 20; ++i)
        block (512);

    fx.host.bypassParameter()->setValueNotifyingHost (1.0f);
    const auto fading = block (512);
    // Bypassed, the dry input comes back: the same 0.5 whatever the engine made of it.
    EXPECT_FLOAT_EQ (fading.getSample (0, 441), 0.5f);
    EXPECT_FLOAT_EQ (fading.getSample (0, 511), 0.5f);

    SlotShell synth (true);
    synth.prepareToPlay (44100, 1024);
    ASSERT_EQ (synth.host.loadPackageData (zipOf (rt::gateInstrument()), false), "");
    juce::AudioBuffer<float> b (2, 1024);
    juce::MidiBuffer m;
    m.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
    b.clear();
    synth.processBlock (b, m);
    m.clear();
    b.clear();
    synth.processBlock (b, m);
    const float level = rmsOf (b, 0, 1024);
    ASSERT_GT (level, 0.01f);

    synth.host.bypassParameter()->setValueNotifyingHost (1.0f);
    b.clear();
    synth.processBlock (b, m);
    EXPECT_GT (rmsOf (b, 0, 200), 0.3f * level);
    EXPECT_EQ (b.getMagnitude (0, 441, 1024 - 441), 0.0f); // silent from 441 samples on (10 ms)
    EXPECT_NE (b.getSample (0, 439), 0.0f);

    // Un-bypass after 220 samples of fading and bypass again: the mix turns where it stands.
    synth.host.bypassParameter()->setValueNotifyingHost (0.0f);
    b.clear();
    synth.processBlock (b, m);
    EXPECT_GT (rmsOf (b, 600, 400), 0.9f * level);
}

TEST (HostAudio, aBlockLongerThanTheDryBufferBypassesToSilenceAndThenPassesTheInput)
{
    TempFolders folders;
    SlotShell fx (false);
    fx.prepareToPlay (48000, 512);
    ASSERT_EQ (fx.host.loadPackageData (zipOf (rt::effect()), false), "");
    auto block = [&] (int n)
    {
        juce::AudioBuffer<float> b (2, n);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), 0.5f, n);
        juce::MidiBuffer m;
        fx.processBlock (b, m);
        return b;
    };
    block (512);
    fx.host.bypassParameter()->setValueNotifyingHost (1.0f);
    const auto longBlock = block (10000);
    EXPECT_EQ (longBlock.getMagnitude (0, 480, 10000 - 480), 0.0f);
    const auto next = block (512);
    EXPECT_FLOAT_EQ (next.getSample (0, 0), 0.5f);
    EXPECT_FLOAT_EQ (next.getSample (1, 511), 0.5f);
}

TEST (HostAudio, forwardsShortMidiAndSkipsSysexAndValuesThatAreNotNumbers)
{
    TempFolders folders;
    SlotShell synth (true);
    synth.prepareToPlay (48000, 256);
    ASSERT_EQ (synth.host.loadPackageData (zipOf (rt::gateInstrument()), false), "");

    juce::AudioBuffer<float> b (2, 256);
    juce::MidiBuffer m;
    const juce::uint8 sysex[] = { 0x90, 60, 100, 0x00 };
    m.addEvent (juce::MidiMessage::createSysExMessage (sysex, 4), 3);
    b.clear();
    synth.processBlock (b, m);
    EXPECT_EQ (b.getMagnitude (0, 0, 256), 0.0f);

    m.clear();
    m.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 17);
    b.clear();
    synth.processBlock (b, m);
    EXPECT_EQ (b.getMagnitude (0, 0, 17), 0.0f);
    EXPECT_GT (b.getMagnitude (0, 17, 1), 0.0f);

    // A DAW that sends NaN for the level slot: the engine keeps its level.
    synth.slot (1)->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
    m.clear();
    for (int i = 0; i < 4; ++i)
    {
        b.clear();
        synth.processBlock (b, m);
        for (int s = 0; s < 256; ++s)
            ASSERT_TRUE (std::isfinite (b.getSample (0, s)));
    }
    EXPECT_GT (b.getMagnitude (0, 0, 256), 0.0f);
}

TEST (HostAudio, aMonoOutputGetsTheEngineAndThePeak)
{
    TempFolders folders;
    SlotShell synth (true);
    synth.prepareToPlay (48000, 256);
    ASSERT_EQ (synth.host.loadPackageData (zipOf (rt::gateInstrument()), false), "");
    juce::AudioBuffer<float> b (1, 256);
    juce::MidiBuffer m;
    m.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    b.clear();
    synth.processBlock (b, m);
    EXPECT_GT (b.getMagnitude (0, 0, 256), 0.0f);
    EXPECT_EQ (synth.host.peak.exchange (0.0f), b.getMagnitude (0, 0, 256));
}

// The audition comes after the host's own processing: it sounds while the slot is bypassed and
// stays out of the level meter.
TEST (HostAudio, auditionsAreMixedInAfterBypassAndMetering)
{
    TempFolders folders;
    SlotShell synth (true);
    synth.prepareToPlay (48000, 512);
    ASSERT_EQ (synth.host.loadPackageData (zipOf (rt::synth()), false), "");
    synth.host.bypassParameter()->setValueNotifyingHost (1.0f);
    synth.prepareToPlay (48000, 512);

    const auto file = folders.file ("loop.wav");
    const auto wav = slottest::toneWav (48000, 48000);
    file.replaceWithData (wav.getData(), wav.getSize());
    ASSERT_TRUE (synth.host.audition.play (file));

    juce::AudioBuffer<float> b (2, 512);
    juce::MidiBuffer m;
    float heard = 0.0f;
    for (int i = 0; i < 200 && heard == 0.0f; ++i)
    {
        b.clear();
        synth.processBlock (b, m);
        heard = b.getMagnitude (0, 0, 512);
        if (heard == 0.0f)
            juce::Thread::sleep (5);
    }
    EXPECT_GT (heard, 0.1f);
    EXPECT_EQ (synth.host.peak.load(), 0.0f);
}

// A load writes the new mapping, the slot values and the slot parameters one after the other.
// An audio thread running all along must never send one package's values to the other: here
// the new package's "level" slot stays at its default, so the first note of the new package
// comes out at the package's own level.
TEST (HostAudio, valuesOfANewPackageNeverReachThePreviousOnesParameters)
{
    TempFolders folders;
    for (int round = 0; round < 5; ++round)
    {
        SlotShell shell (false);
        shell.prepareToPlay (48000, 32);
        auto first = rt::effect();
        ASSERT_EQ (shell.host.loadPackageData (zipOf (first), false), "");
        shell.slot (1)->setValueNotifyingHost (0.25f); // amp of the first package

        std::atomic<bool> stop { false };
        std::thread audio ([&]
                           {
                               juce::AudioBuffer<float> b (2, 32);
                               juce::MidiBuffer m;
                               while (! stop)
                               {
                                   b.clear();
                                   shell.processBlock (b, m);
                               } });
        auto second = rt::effect ("zbp_effect002");
        second.manifest["parameters"][0]["default"] = 0.75;
        ASSERT_EQ (shell.host.loadPackageData (zipOf (second), false), "");
        juce::Thread::sleep (20);
        stop = true;
        audio.join();

        // The engine's own value, pulled back into the slot: still the new package's default.
        shell.host.pullParametersFromEngine();
        EXPECT_FLOAT_EQ (shell.slot (1)->get(), 0.75f) << round;
    }
}

} // namespace
