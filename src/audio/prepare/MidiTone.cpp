/*
 * Turns a MIDI file into audio by gathering the notes of all tracks as times in seconds and then
 * adding one synthesised voice per note into a cleared buffer. The notes must be collected first,
 * because the latest note end sets the buffer's length. sineValue and toneValue each compute one
 * sample from its index in the note, so no state is carried between samples or notes.
 */
#include "audio/prepare/MidiTone.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

namespace zb::audiofiles
{
namespace
{
    struct Note
    {
        double start, end; // seconds; end at least 50 ms after start
        int number;
        float velocity; // 0..1
    };

    // Fades in over 64 samples, holds, then falls in a straight line over the release. At 48000 Hz
    // the 20 ms release is 960 samples, so 480 samples past held the level is half.
    float sineValue (int i, int held, int release, double t, double f, float a)
    {
        const float attack = i < 64 ? (float) i / 64.0f : 1.0f;
        const float fall = i < held ? 1.0f : 1.0f - (float) (i - held) / (float) juce::jmax (1, release);
        return (float) std::sin (juce::MathConstants<double>::twoPi * f * t) * attack * fall * a;
    }

    float toneValue (int i, int held, double rate, double t, double f, float a)
    {
        const double pi = juce::MathConstants<double>::pi;
        const double partials = std::sin (2.0 * pi * f * t) + 0.45 * std::sin (4.0 * pi * f * t) * std::exp (-3.0 * t)
                                + 0.2 * std::sin (6.0 * pi * f * t) * std::exp (-5.0 * t);
        // Falls by a factor of e every 80 ms after the note is let go, so about 1.3% is left when
        // the 350 ms release cuts it off.
        const double tail = i < held ? 1.0 : std::exp (-(double) (i - held) / (0.08 * rate));
        const double attack = i < 32 ? (double) i / 32.0 : 1.0;
        return (float) (partials * std::exp (-2.2 * t) * tail * attack * a);
    }
} // namespace

SharedAudio renderMidiTone (const juce::File& file, double bpm, double rate, bool pureSine)
{
    auto in = file.createInputStream();
    if (in == nullptr || rate <= 0.0)
        return nullptr;

    juce::MidiFile midi;
    if (! midi.readFrom (*in))
        return nullptr;

    // SMPTE timing (a negative time format) is timed as 960 ticks per quarter.
    const short format = midi.getTimeFormat();
    const double ticksPerQuarter = format > 0 ? (double) format : 960.0;
    const double tempo = bpm > 0.0 ? bpm : 120.0;
    // At 120 bpm and 480 ticks per quarter a tick is 60 / 120 / 480 s, so 480 ticks last 0.5 s.
    const double secondsPerTick = 60.0 / tempo / ticksPerQuarter;

    std::vector<Note> notes;
    double latest = 0.0;
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        juce::MidiMessageSequence events (*midi.getTrack (t));
        events.updateMatchedPairs();
        for (int e = 0; e < events.getNumEvents(); ++e)
        {
            const auto* holder = events.getEventPointer (e);
            const auto& m = holder->message;
            if (! m.isNoteOn())
                continue;

            const double start = m.getTimeStamp() * secondsPerTick;
            const double end = holder->noteOffObject != nullptr ? holder->noteOffObject->message.getTimeStamp() * secondsPerTick
                                                                : start + 0.5;
            // This is the end before the 50 ms minimum is applied; the 0.05 s added to the buffer
            // length below leaves room for it.
            latest = juce::jmax (latest, end);
            notes.push_back ({ start, juce::jmax (start + 0.05, end), m.getNoteNumber(), (float) m.getVelocity() / 127.0f });
        }
    }
    if (notes.empty())
        return nullptr;

    const double release = pureSine ? 0.02 : 0.35;
    auto audio = std::make_shared<juce::AudioBuffer<float>> (2, (int) ((release + latest + 0.05) * rate));
    audio->clear();
    const int length = audio->getNumSamples();
    auto* left = audio->getWritePointer (0);
    auto* right = audio->getWritePointer (1);

    for (const auto& note : notes)
    {
        // Note 69 is 440 Hz and each 12 semitones double it, so note 81 is 880 Hz.
        const double f = 440.0 * std::pow (2.0, (note.number - 69) / 12.0);
        const int s0 = (int) (note.start * rate);
        const int held = (int) ((note.end - note.start) * rate);
        const int r = (int) (release * rate);
        const float a = pureSine ? 0.18f : 0.18f * (0.4f + 0.6f * note.velocity);

        for (int i = 0; i < held + r && s0 + i < length; ++i)
        {
            if (s0 + i < 0)
                continue;
            const double t = i / rate;
            const float v = pureSine ? sineValue (i, held, r, t, f, a) : toneValue (i, held, rate, t, f, a);
            left[s0 + i] += v;
            right[s0 + i] += v;
        }
    }
    return audio;
}
} // namespace zb::audiofiles
