/*
 * Runs one audio block: a pending preset, changed slot values, MIDI and transport go to the
 * engine, which renders over the input in place, and the result is crossfaded with a copy of that
 * input while bypass is on or moving. prepare sizes the copy and sets the starting mix, so it has
 * to run before process. forwardSlots compares each mapped parameter with the slotValues cache,
 * which pullParametersFromEngine also writes, and sends only what differs. process and
 * forwardSlots take no lock themselves; they exchange state with other threads through atomics.
 */
#include "slot/host/Host.h"

#include "slot/host/SlotParameter.h"

#include <cmath>

namespace zbhost
{
namespace
{
    // Headroom for DAWs that send blocks longer than they announced.
    constexpr int minimumDryCapacity = 8192;
    // At 48000 Hz this is 480 samples, so wetMix moves by 1/480 per sample.
    constexpr double crossfadeSeconds = 0.01;
} // namespace

void Host::prepare (double rate, int maximumBlockSize)
{
    const juce::ScopedLock sl (lock);
    sampleRate = rate;
    blockSize = maximumBlockSize;
    zb_engine_prepare (engine.get(), rate, maximumBlockSize);

    // An announced 512 gives 8192 samples, an announced 16384 gives 16384. The allocation belongs
    // here, because process only copies into the buffer and cannot grow it.
    const int capacity = std::max (maximumBlockSize, minimumDryCapacity);
    if (dry.getNumChannels() != 2 || dry.getNumSamples() != capacity)
        dry.setSize (2, capacity);

    // Starts at its target, so the first block after prepare does not fade.
    wetMix = bypass != nullptr && bypass->get() ? 0.0f : 1.0f;
    audition.prepare (rate, capacity);
}

void Host::forwardSlots() noexcept
{
    // A load rewrites the mapping, the slot values and the slot parameters one after the other;
    // a block that overlaps that sends nothing rather than a value of one package to the other.
    const unsigned before = mappingSequence.load();
    if (mappingWriters.load() != 0)
        return;

    // Changes are gathered first and sent only after the second check of the mapping, so a load
    // that begins during the loop discards them all. The cache is untouched then, and a later
    // block finds the same differences again.
    std::array<int, numSlots> indices;
    std::array<float, numSlots> values;
    std::array<int, numSlots> changedSlots;
    int changes = 0;
    for (int s = 0; s < numSlots; ++s)
    {
        const int index = slotToParameter[(size_t) s].load();
        auto* parameter = slots[(size_t) s];
        if (index < 0 || parameter == nullptr)
            continue;
        const float value = parameter->get();
        // Automation that is not a number never reaches the engine.
        if (! std::isfinite (value))
            continue;
        const float stored = slotValues[(size_t) s].load();
        if (value == stored)
            continue;
        indices[(size_t) changes] = index;
        values[(size_t) changes] = value;
        changedSlots[(size_t) changes] = s;
        ++changes;
    }

    if (changes == 0 || mappingWriters.load() != 0 || mappingSequence.load() != before)
        return;

    for (int c = 0; c < changes; ++c)
    {
        slotValues[(size_t) changedSlots[(size_t) c]].store (values[(size_t) c]);
        zb_engine_set_param (engine.get(), indices[(size_t) c], values[(size_t) c], 0);
    }
}

void Host::raisePeak (float value) noexcept
{
    // A failed exchange reloads current, so the loop ends as soon as another thread has stored a
    // peak at least as high. A value that is not a number fails the comparison and is never
    // stored.
    float current = peak.load();
    while (value > current && ! peak.compare_exchange_weak (current, value))
    {
    }
}

void Host::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, juce::AudioPlayHead* playHead) noexcept
{
    auto* e = engine.get();
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    // The exchange takes a request once and leaves -1 behind. It comes before forwardSlots, so
    // slot changes of the same block are sent after the preset.
    if (const int preset = pendingPreset.exchange (-1); preset >= 0)
        zb_engine_select_preset (e, preset, 0);

    forwardSlots();

    for (const auto event : midi)
        if (event.numBytes >= 1 && event.numBytes <= 3)
            zb_engine_midi (e, event.data, event.numBytes, event.samplePosition);

    if (playHead != nullptr)
        if (const auto position = playHead->getPosition())
            zb_engine_transport (e,
                                 position->getBpm().orFallback (120.0),
                                 position->getPpqPosition().orFallback (0.0),
                                 position->getIsPlaying() ? 1 : 0,
                                 0);

    // Checked only after the events are sent, so a block without samples still delivers its MIDI
    // and transport.
    if (channels <= 0 || n <= 0)
        return;

    float* out[2] = { buffer.getWritePointer (0), buffer.getWritePointer (channels > 1 ? 1 : 0) };
    const float target = bypass != nullptr && bypass->get() ? 0.0f : 1.0f;
    // Full bypass is not steady: the engine's output must still be replaced in every such block.
    // The exact comparison works because the fade below clamps wetMix to its target.
    const bool steady = wetMix == target && target == 1.0f;

    // The instrument has no dry signal: its bypass fades to silence.
    bool haveDry = false;
    // The copy has to be made before rendering, which overwrites the input. A block longer than
    // the buffer goes without one and fades against silence.
    if (! steady && ! instrument && n <= dry.getNumSamples())
    {
        dry.copyFrom (0, 0, out[0], n);
        dry.copyFrom (1, 0, out[1], n);
        haveDry = true;
    }

    const float* const in[2] = { out[0], out[1] };
    zb_engine_render (e, instrument ? nullptr : in, out, n);

    if (! steady)
    {
        // The inner maximum keeps the step at 1 or less for very low or zero rates. wetMix
        // advances once per sample, outside the channel loop, so both channels get the same gain.
        const float step = (float) (1.0 / std::max (sampleRate * crossfadeSeconds, 1.0));
        const int faded = std::min (channels, 2);
        const float* dryData[2] = { haveDry ? dry.getReadPointer (0) : nullptr, haveDry ? dry.getReadPointer (1) : nullptr };
        for (int i = 0; i < n; ++i)
        {
            if (wetMix < target)
                wetMix = std::min (target, wetMix + step);
            else if (wetMix > target)
                wetMix = std::max (target, wetMix - step);
            for (int c = 0; c < faded; ++c)
            {
                const float d = haveDry ? dryData[c][i] : 0.0f;
                // Fully bypassed, the dry samples pass as they came: arithmetic under the
                // block's flush-to-zero would turn denormal input into zeros.
                out[c][i] = wetMix == 0.0f ? d : (1.0f - wetMix) * d + wetMix * out[c][i];
            }
        }
        if (! instrument && ! haveDry && target == 0.0f)
            wetMix = 0.0f;
    }

    if (! buffer.hasBeenCleared())
    {
        // Measured after the fade but before the audition is mixed in, so auditioned sound does
        // not move the peak.
        float highest = 0.0f;
        for (int c = 0; c < std::min (channels, 2); ++c)
            highest = std::max (highest, buffer.getMagnitude (c, 0, n));
        raisePeak (highest);
    }

    audition.mixInto (buffer);
}

} // namespace zbhost
