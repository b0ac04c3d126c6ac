#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace zb::audiofiles
{
/** The input converted from one sample rate to another with JUCE's 5-point Lagrange
    interpolator, ceil(length / (from / to)) samples per channel. Rates within 0.5 Hz of each
    other, or either not above 0, give an unchanged copy. Allocates; any thread but the audio
    thread. */
juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& input, double fromRate, double toRate);
} // namespace zb::audiofiles
