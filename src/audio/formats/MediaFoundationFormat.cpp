/*
 * Turns a file stream into a reader over fully decoded audio: the stream only supplies the path to
 * decode, and the reader is given both the stream and the samples.
 */
#include "audio/formats/MediaFoundationFormat.h"

#include "audio/formats/BufferReader.h"
#include "audio/formats/FfmpegDecoder.h"

namespace zb::audiofiles
{
namespace
{
    const char* const mediaFoundationName = "Media Foundation";
}

MediaFoundationFormat::MediaFoundationFormat()
    : juce::AudioFormat (mediaFoundationName, juce::StringArray (".m4a", ".mp4", ".aac"))
{
}

juce::AudioFormatReader* MediaFoundationFormat::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
{
    if (auto* fileStream = dynamic_cast<juce::FileInputStream*> (source))
    {
        juce::AudioBuffer<float> decoded;
        double rate = 0.0;
        if (decodeWithFfmpeg (fileStream->getFile(), decoded, rate))
            return new BufferReader (source, mediaFoundationName, std::move (decoded), rate);
    }

    // Reached when the source is not a file stream or decoding fails; a null source passes too,
    // since deleting null does nothing.
    if (deleteStreamIfOpeningFails)
        delete source;
    return nullptr;
}
} // namespace zb::audiofiles
