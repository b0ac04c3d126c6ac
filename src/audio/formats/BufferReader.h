#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace zb::audiofiles
{
/** A reader over audio decoded whole into memory: 32-bit float at the decoded rate. It owns the
    stream it was made from, as every reader does, but never reads it again. Any one thread at a
    time. */
class BufferReader : public juce::AudioFormatReader
{
public:
    BufferReader (juce::InputStream* source, const juce::String& formatName, juce::AudioBuffer<float>&& decoded, double rate);

    /** Destination channels past the decoded ones repeat the last; positions outside the audio
        read as 0. Always true. */
    bool readSamples (int* const* destChannels,
                      int numDestChannels,
                      int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile,
                      int numSamples) override;

private:
    juce::AudioBuffer<float> audio;
};
} // namespace zb::audiofiles
