/*
 * Serves samples from a buffer that was decoded beforehand. The constructor takes over the buffer
 * and describes it in the base class's fields; readSamples then copies from memory, so reads can
 * start at any position at no extra cost.
 */
#include "audio/formats/BufferReader.h"

namespace zb::audiofiles
{
BufferReader::BufferReader (juce::InputStream* source, const juce::String& formatName, juce::AudioBuffer<float>&& decoded, double rate)
    : juce::AudioFormatReader (source, formatName)
    , audio (std::move (decoded))
{
    sampleRate = rate;
    numChannels = (unsigned int) audio.getNumChannels();
    lengthInSamples = audio.getNumSamples();
    bitsPerSample = 32;
    usesFloatingPointData = true;
}

bool BufferReader::readSamples (int* const* destChannels,
                                int numDestChannels,
                                int startOffsetInDestBuffer,
                                juce::int64 startSampleInFile,
                                int numSamples)
{
    const int channels = audio.getNumChannels();
    const juce::int64 length = audio.getNumSamples();

    for (int i = 0; i < numDestChannels; ++i)
    {
        if (destChannels[i] == nullptr)
            continue;

        // The interface passes int pointers, but a reader that declares floating-point data writes
        // floats through them.
        auto* dest = reinterpret_cast<float*> (destChannels[i]) + startOffsetInDestBuffer;
        // Mono audio read into two channels puts channel 0 in both.
        const float* src = channels > 0 ? audio.getReadPointer (juce::jmin (i, channels - 1)) : nullptr;

        for (int k = 0; k < numSamples; ++k)
        {
            // With 100 samples stored, reading 4 from position 98 gives two samples and then two
            // zeros.
            const auto pos = startSampleInFile + k;
            dest[k] = (src != nullptr && pos >= 0 && pos < length) ? src[pos] : 0.0f;
        }
    }
    return true;
}
} // namespace zb::audiofiles
