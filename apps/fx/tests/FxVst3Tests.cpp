// "Zembroline FX.vst3" in JUCE's VST3 host: a wire until an effect package loads, then the
// package on the track's audio.

#include "PluginHost.h"

#include "slot/tests/support/Vst3Slots.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using slottest::restoreSlot;
using slottest::stateWith;
using slottest::TempFolders;
using slottest::zipOf;

// Runs the built effect bundle inside a host and compares the samples it returns with the samples
// it was given. Each test creates its TempFolders first and then takes a prepared instance from
// load(); a package reaches the slot as a saved state through restoreSlot. The audio path is the
// same throughout: fillAwkward writes the input, processBlock works in place on that buffer, and
// sameBits compares the result with a copy of the input or with a second instance's output. The
// copy has to be taken before processBlock, which overwrites the input.
const auto* const environment = ::testing::AddGlobalTestEnvironment (new slottest::JuceEnvironment());

juce::String bundle()
{
    return slottest::bundleFrom ("ZB_FX_VST3");
}

// The layout is set before prepareToPlay because VST3 takes a new bus arrangement only while the
// plug-in is inactive. A failed load is recorded with EXPECT, since ASSERT can't be used in a
// function that returns a value; callers get null and must stop there themselves.
std::unique_ptr<juce::AudioPluginInstance> load (zb::pluginhost::Layout layout = { 2, 2 }, double rate = 48000.0, int block = 512)
{
    juce::String error;
    auto plugin = zb::pluginhost::loadPlugin (bundle(), rate, block, error);
    EXPECT_NE (plugin, nullptr) << error;
    if (plugin == nullptr)
        return plugin;
    EXPECT_TRUE (plugin->setBusesLayout (zb::pluginhost::toBusesLayout (*plugin, layout)));
    plugin->prepareToPlay (rate, block);
    return plugin;
}

/** Noise with denormal numbers, exact zeros and full-scale peaks mixed in. */
void fillAwkward (juce::AudioBuffer<float>& buffer, int n, juce::Random& random)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < n; ++i)
        {
            float v = random.nextFloat() * 2.0f - 1.0f;
            // Later rules win over earlier ones: sample 14 is 1.0e-40, sample 77 is zero, and
            // samples 0 and 91 are full scale. The two small values lie below the smallest normal
            // float, so arithmetic under flush-to-zero would change them.
            if (i % 7 == 0)
                v = (i % 14 == 0 ? 1.0e-40f : -3.0e-42f);
            if (i % 11 == 0)
                v = 0.0f;
            // The sign differs per channel, so swapped or summed channels show up in a comparison.
            if (i % 13 == 0)
                v = (c == 0 ? 1.0f : -1.0f);
            buffer.setSample (c, i, v);
        }
}

bool sameBits (const float* a, const float* b, int n)
{
    // Comparing bytes tells -0.0f from 0.0f and accepts identical NaNs, neither of which == would
    // do.
    return std::memcmp (a, b, sizeof (float) * (size_t) n) == 0;
}

TEST (FxVst3, namesItselfAsAnEffectWithoutMidiAndAFourSecondTail)
{
    TempFolders folders;
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Zembroline FX");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_EQ (plugin->getTailLengthSeconds(), 4.0);
    EXPECT_EQ (plugin->getPluginDescription().category, "Fx");
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    int automatable = 0;
    for (auto* p : plugin->getParameters())
        automatable += p->isAutomatable() ? 1 : 0;
    EXPECT_EQ (automatable, 65);
    EXPECT_EQ (plugin->getBypassParameter()->getName (100), "Bypass");
}

TEST (FxVst3, anEmptySlotIsAWireBitForBitWhateverBypassSays)
{
    TempFolders folders;
    struct Case
    {
        zb::pluginhost::Layout layout;
        int channels;
    };
    // The buffer needs as many channels as the wider side, because input and output share it. In
    // the 1:2 case channel 1 starts with noise of its own, so leaving it untouched fails the
    // comparison with channel 0.
    for (const auto& c : { Case { { 2, 2 }, 2 }, Case { { 1, 1 }, 1 }, Case { { 1, 2 }, 2 } })
    {
        auto plugin = load (c.layout);
        ASSERT_NE (plugin, nullptr);
        juce::Random random (3);
        for (int block = 0; block < 6; ++block)
        {
            // Blocks 0 and 1 run with bypass off, 2 and 3 with it on, 4 and 5 with it off again,
            // so the blocks right after both switches are compared too.
            if (block == 2)
                plugin->getBypassParameter()->setValueNotifyingHost (1.0f);
            if (block == 4)
                plugin->getBypassParameter()->setValueNotifyingHost (0.0f);
            juce::AudioBuffer<float> buffer (c.channels, 512), input (c.channels, 512);
            fillAwkward (buffer, 512, random);
            input.makeCopyOf (buffer);
            juce::MidiBuffer midi;
            plugin->processBlock (buffer, midi);
            // A mono track's left input reaches both sides of a stereo output.
            for (int ch = 0; ch < c.channels; ++ch)
                ASSERT_TRUE (sameBits (buffer.getReadPointer (ch), input.getReadPointer (c.layout.inputs == 1 ? 0 : ch), 512))
                    << c.layout.inputs << ":" << c.layout.outputs << " block " << block << " channel " << ch;
        }
    }
}

TEST (FxVst3, anEffectPackageProcessesThenBypassFadesBackToExactlyTheDryInput)
{
    TempFolders folders;
    for (const double rate : { 44100.0, 96000.0 })
    {
        auto plugin = load ({ 2, 2 }, rate, 2048);
        ASSERT_NE (plugin, nullptr);
        restoreSlot (*plugin, stateWith (rt::effect()));
        plugin->getParameters()[0]->setValueNotifyingHost (0.25f); // "amp" 0.25
        juce::Random random (5);
        juce::AudioBuffer<float> buffer (2, 2048), input (2, 2048);
        juce::MidiBuffer midi;
        // Only the second half of the third block is measured, which leaves 5120 samples for the
        // gain to settle: about 53 ms at 96 kHz.
        for (int block = 0; block < 3; ++block)
        {
            fillAwkward (buffer, 2048, random);
            input.makeCopyOf (buffer);
            plugin->processBlock (buffer, midi);
        }
        // The package's gain is down: clearly quieter than the input, and not silent.
        const auto ratio = buffer.getRMSLevel (0, 1024, 1024) / input.getRMSLevel (0, 1024, 1024);
        EXPECT_LT (ratio, 0.5f) << rate;
        EXPECT_GT (ratio, 0.01f) << rate;

        plugin->getBypassParameter()->setValueNotifyingHost (1.0f);
        fillAwkward (buffer, 2048, random);
        input.makeCopyOf (buffer);
        plugin->processBlock (buffer, midi);
        // Ten milliseconds are 441 samples at 44.1 kHz and 960 at 96 kHz, so the fade ends well
        // inside the 2048-sample block.
        const int fade = (int) std::ceil (rate * 0.01);
        // A switch without a fade would give the dry input from the first sample and fail here;
        // the loop below then demands exact input from the end of the fade onwards.
        EXPECT_FALSE (sameBits (buffer.getReadPointer (0), input.getReadPointer (0), fade)) << rate;
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_TRUE (sameBits (buffer.getReadPointer (ch) + fade, input.getReadPointer (ch) + fade, 2048 - fade)) << rate;

        fillAwkward (buffer, 2048, random);
        input.makeCopyOf (buffer);
        plugin->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_TRUE (sameBits (buffer.getReadPointer (ch), input.getReadPointer (ch), 2048)) << rate;
    }
}

TEST (FxVst3, aSavedStateNamingAnInstrumentLeavesTheWireInPlace)
{
    TempFolders folders;
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    restoreSlot (*plugin, stateWith (rt::synth()));
    // The name stays that of an empty slot; a loaded synth would show its own first parameter
    // here.
    EXPECT_EQ (plugin->getParameters()[0]->getName (100), "P1");
    juce::Random random (9);
    juce::AudioBuffer<float> buffer (2, 512), input (2, 512);
    fillAwkward (buffer, 512, random);
    input.makeCopyOf (buffer);
    juce::MidiBuffer midi;
    // If the instrument had loaded after all, this loud note would add sound to the output and
    // break the comparison.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
    plugin->processBlock (buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_TRUE (sameBits (buffer.getReadPointer (ch), input.getReadPointer (ch), 512));
}

TEST (FxVst3, midiFromTheDawChangesNothing)
{
    TempFolders folders;
    auto withNotes = load();
    auto without = load();
    ASSERT_NE (withNotes, nullptr);
    ASSERT_NE (without, nullptr);
    restoreSlot (*withNotes, stateWith (rt::effect()));
    restoreSlot (*without, stateWith (rt::effect()));
    // Two generators with one seed give both instances the same input; drawing from a single
    // generator would give them different noise.
    juce::Random a (11), b (11);
    for (int block = 0; block < 4; ++block)
    {
        juce::AudioBuffer<float> one (2, 512), two (2, 512);
        fillAwkward (one, 512, a);
        fillAwkward (two, 512, b);
        juce::MidiBuffer notes, none;
        notes.addEvent (juce::MidiMessage::noteOn (1, 60 + block, (juce::uint8) 127), 10);
        notes.addEvent (juce::MidiMessage::controllerEvent (1, 1, 127), 20);
        withNotes->processBlock (one, notes);
        without->processBlock (two, none);
        // The package alters the audio, so the reference is the twin without MIDI, not the dry
        // input.
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_TRUE (sameBits (one.getReadPointer (ch), two.getReadPointer (ch), 512)) << block;
    }
}

} // namespace
