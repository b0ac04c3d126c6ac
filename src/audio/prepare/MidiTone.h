#pragma once

#include "audio/files/LoadAudio.h"

namespace zb::audiofiles
{
/** Renders the notes of a MIDI file with a simple built-in tone into two identical channels at
    the rate: a pure sine with a 20 ms release, or a decaying three-partial tone with a 350 ms
    tail. The file's own tempo events are ignored: every tick lasts as at bpm (120 when not
    above 0). Null when the file cannot be read, is not MIDI, or holds no notes. Allocates; job
    threads. */
SharedAudio renderMidiTone (const juce::File& file, double bpm, double rate, bool pureSine);
} // namespace zb::audiofiles
