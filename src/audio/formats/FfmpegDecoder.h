#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace zb::audiofiles
{
/** Decodes the first audio stream of an MP4/M4A or ADTS AAC file whole, at its own rate and
    channel count, stopping after about an hour. All or nothing: any failure leaves the buffer
    untouched and answers false. Only the file itself is read (no other protocol, no other
    container), so a crafted file cannot make the decoder open anything else. Any thread; many
    at once. */
bool decodeWithFfmpeg (const juce::File& file, juce::AudioBuffer<float>& destination, double& sampleRate);
} // namespace zb::audiofiles
