#pragma once

#include <juce_core/juce_core.h>

namespace zb
{
/** Renders the MIDI file with a pure sine at 48000 Hz into a mono 16-bit WAV in the folder,
    named after the file with " (tone).wav" (a free sibling when taken), and answers
    {ok: true, item} or {ok: false, error}. The file appears only once complete. Job threads. */
juce::var renderToneFile (const juce::File& midi, double bpm, const juce::File& folder);

/** Writes the samples as a 48000 Hz mono 16-bit WAV through a temporary sibling. */
bool writeMonoWav (const juce::File& target, const float* samples, int numSamples);
} // namespace zb
