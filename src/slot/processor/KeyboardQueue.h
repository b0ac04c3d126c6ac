#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace zbhost
{
/** Carries the notes played on the on-screen keyboard to the audio thread without a lock.

    JUCE's MidiKeyboardState hands its queued notes over under a blocking lock; here the state
    only tells this listener (message thread, the one producer) and the audio thread drains a
    single-producer single-consumer ring. A full ring drops the note, as a stuck key is worse
    than a lost one. */
class KeyboardQueue : private juce::MidiKeyboardState::Listener
{
public:
    explicit KeyboardQueue (juce::MidiKeyboardState& state);
    ~KeyboardQueue() override;

    /** Audio thread only: adds the waiting notes to the block, spread over it by the time
        they were played. Wait-free; never allocates (the MIDI buffer has room reserved). */
    void mergeInto (juce::MidiBuffer& midi, int numSamples) noexcept;

    /** Drops waiting notes; call only while the audio thread is not running. */
    void clear() noexcept;

private:
    struct Note
    {
        juce::uint8 bytes[3];
        juce::uint32 millis;
    };

    void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void push (const juce::MidiMessage& message);

    static constexpr int capacity = 256;
    juce::MidiKeyboardState& state;
    juce::AbstractFifo fifo { capacity };
    std::array<Note, capacity> notes {};
};

} // namespace zbhost
