/*
 * Support code for testing one hosted VST3 plug-in. The ZB_PLUGIN text becomes an Expectations
 * value, whose bundle path goes to loadPlugin and whose channel counts go through toBusesLayout
 * before the plug-in sees them. The remaining functions surround the processing of a block: noise
 * and notes go in, the play head supplies a transport position, and the output is scanned for
 * values that are not finite. The play head's sample position is the only state kept between
 * calls.
 */
#include "PluginHost.h"

#include <filesystem>

namespace zb::pluginhost
{
namespace
{
    // Items without a colon are dropped, so an empty field gives an empty list. "1:2, 2:2" gives
    // {1, 2} and {2, 2}: each item is trimmed before it is split at its first colon.
    std::vector<Layout> parseLayouts (const juce::String& text)
    {
        std::vector<Layout> layouts;
        for (auto& item : juce::StringArray::fromTokens (text, ",", ""))
        {
            const auto pair = item.trim();
            if (pair.containsChar (':'))
                layouts.push_back ({ pair.upToFirstOccurrenceOf (":", false, false).getIntValue(),
                                     pair.fromFirstOccurrenceOf (":", false, false).getIntValue() });
        }
        return layouts;
    }

    juce::AudioChannelSet channelSet (int channels)
    {
        if (channels == 0)
            return juce::AudioChannelSet::disabled();
        return juce::AudioChannelSet::canonicalChannelSet (channels);
    }
} // namespace

Expectations Expectations::fromEnvironment()
{
    auto fields = juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("ZB_PLUGIN", {}), "|", "");
    // Missing trailing fields become empty strings, so the fixed indices below stay valid. With
    // "x.vst3|Name|2:2" two fields are added, which leaves no rejected layouts and passesThrough
    // false.
    while (fields.size() < 5)
        fields.add ({});

    Expectations expected;
    // CTest names the bundle through its library's folder, with ".." parts.
    std::error_code error;
    // The error_code overload reports failure without throwing, and the path is then used as it
    // was given.
    const auto bundle = std::filesystem::weakly_canonical (fields[0].toStdString(), error);
    expected.bundle = error ? fields[0] : juce::String (bundle.string());
    expected.name = fields[1];
    expected.layouts = parseLayouts (fields[2]);
    expected.rejected = parseLayouts (fields[3]);
    expected.passesThrough = fields[4] == "1";
    return expected;
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::String& bundle, double sampleRate, int blockSize, juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle);
    if (types.isEmpty())
    {
        error = "No plug-in found in " + bundle;
        return nullptr;
    }
    // Only the first description is instantiated. On failure the format writes the reason into
    // error, as the empty case above does itself.
    return format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
}

juce::AudioProcessor::BusesLayout toBusesLayout (const juce::AudioProcessor& plugin, Layout layout)
{
    // Starting from the current layout leaves every bus other than the first in each direction as
    // it is. An empty bus array is skipped, since there is no element 0 to overwrite.
    auto buses = plugin.getBusesLayout();
    if (! buses.inputBuses.isEmpty())
        buses.inputBuses.getReference (0) = channelSet (layout.inputs);
    if (! buses.outputBuses.isEmpty())
        buses.outputBuses.getReference (0) = channelSet (layout.outputs);
    return buses;
}

RunningPlayHead::RunningPlayHead (double sampleRate)
    : rate (sampleRate)
{
}

juce::Optional<juce::AudioPlayHead::PositionInfo> RunningPlayHead::getPosition() const
{
    // A single load keeps the sample, second and beat positions consistent with each other, even
    // if another thread calls advance meanwhile.
    const auto samples = position.load();
    PositionInfo info;
    info.setIsPlaying (true);
    info.setBpm (120.0);
    info.setTimeSignature (TimeSignature { 4, 4 });
    info.setTimeInSamples (samples);
    info.setTimeInSeconds ((double) samples / rate);
    // 120 beats a minute are 2 quarter notes a second: at 48000 Hz, sample 96000 is 2 seconds and
    // beat 4.
    info.setPpqPosition ((double) samples / rate * 2.0);
    return info;
}

void RunningPlayHead::advance (int samples)
{
    position.fetch_add (samples);
}

void fillNoise (juce::AudioBuffer<float>& buffer, int numSamples, juce::Random& random)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* data = buffer.getWritePointer (channel);
        // nextFloat lies in [0, 1), so samples lie in [-1, 1). The generator runs on from channel
        // to channel, and the same seed repeats the same noise.
        for (int i = 0; i < numSamples; ++i)
            data[i] = random.nextFloat() * 2.0f - 1.0f;
    }
}

void addTestNotes (juce::MidiBuffer& midi, int block, int numSamples)
{
    // The middle of the block is a valid position for any size from 1 up: 512 gives 256, and 1
    // gives 0.
    const int at = numSamples / 2;
    for (const int note : { 48, 55, 64 })
    {
        if (block % 8 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), at);
        else if (block % 8 == 4)
            midi.addEvent (juce::MidiMessage::noteOff (1, note), at);
    }
}

bool allFinite (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* data = buffer.getReadPointer (channel);
        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (data[i]))
                return false;
    }
    return true;
}
} // namespace zb::pluginhost
