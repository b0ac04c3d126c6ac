#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace zb::audiofiles
{
/** Cuts the audio to llrint(seconds × rate) samples when that is shorter, fading the last 5 ms
    to silence. Nothing happens when seconds is not above 0 or the audio is not longer. */
void trimWithFade (juce::AudioBuffer<float>& audio, double seconds, double rate);

/** Changes the audio's length to llrint(length / factor) (factor clamped to 0.25..4) and
    transposes it, in one pass of the time-stretcher that starts without latency. Empty on
    success; otherwise the sentence to show, and the audio is untouched: it is shorter than the
    stretcher needs to start, or its rate lies outside 8000..192000 Hz. May allocate; any thread
    but the audio thread. */
juce::String conformAudio (juce::AudioBuffer<float>& audio, double rate, double factor, int semitones);

/** Whether the values ask for any change of tempo or key. */
bool needsConform (double factor, int semitones);
} // namespace zb::audiofiles
