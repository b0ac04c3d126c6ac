/*
 * Turns key presses reported by the keyboard state into raw MIDI events for the next audio block.
 * Each callback stamps its note with the millisecond clock and pushes it into the ring; mergeInto
 * later empties the ring and turns those stamps into sample positions.
 */
#include "slot/processor/KeyboardQueue.h"

namespace zbhost
{
KeyboardQueue::KeyboardQueue (juce::MidiKeyboardState& s)
    : state (s)
{
    state.addListener (this);
}

KeyboardQueue::~KeyboardQueue()
{
    state.removeListener (this);
}

void KeyboardQueue::handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    push (juce::MidiMessage::noteOn (channel, note, velocity));
}

void KeyboardQueue::handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    push (juce::MidiMessage::noteOff (channel, note, velocity));
}

void KeyboardQueue::push (const juce::MidiMessage& message)
{
    // The slot is published when scope is destroyed on return, so the reader never sees a
    // half-filled note.
    const auto scope = fifo.write (1);
    if (scope.blockSize1 + scope.blockSize2 < 1)
        return;
    auto& n = notes[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
    const auto* raw = message.getRawData();
    for (int i = 0; i < 3; ++i)
        n.bytes[i] = i < message.getRawDataSize() ? raw[i] : 0;
    n.millis = juce::Time::getMillisecondCounter();
}

void KeyboardQueue::mergeInto (juce::MidiBuffer& midi, int numSamples) noexcept
{
    const int ready = fifo.getNumReady();
    if (ready == 0 || numSamples <= 0)
        return;

    const auto scope = fifo.read (ready);
    // Follows the ring's wrap: with 3 notes starting at slot 254, k = 2 reads slot 0.
    auto at = [&] (int k) -> const Note&
    { return notes[(size_t) (k < scope.blockSize1 ? scope.startIndex1 + k : scope.startIndex2 + k - scope.blockSize1)]; };

    // The notes keep their spacing in time, stretched or squeezed over the block.
    const auto first = at (0).millis, last = at (ready - 1).millis;
    // The + 1 avoids dividing by zero for a single note. Notes at 1000 and 1009 ms in a 480-sample
    // block give scale 48 and positions 0 and 432.
    const double scale = numSamples / (double) (last - first + 1);
    for (int k = 0; k < ready; ++k)
    {
        const auto& n = at (k);
        const int position = juce::jlimit (0, numSamples - 1, juce::roundToInt ((n.millis - first) * scale));
        midi.addEvent (n.bytes, 3, position);
    }
}

void KeyboardQueue::clear() noexcept
{
    fifo.reset();
}

} // namespace zbhost
