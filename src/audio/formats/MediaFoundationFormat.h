#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace zb::audiofiles
{
/** Reads ".m4a", ".mp4" and ".aac" files, which no basic format claims. The whole file is
    decoded when a reader is asked for (here on FFmpeg), and the reader hands out that memory as
    32-bit float. Only a file stream can be opened: the decoder reads the file by its path.
    Read-only. Readers may be made on any thread, several at once. */
class MediaFoundationFormat : public juce::AudioFormat
{
public:
    MediaFoundationFormat();

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    /** A reader over the decoded file, or null; on null the stream is deleted when asked. */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;

    /** Never a writer. */
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*,
                                              double,
                                              unsigned int,
                                              int,
                                              const juce::StringPairArray&,
                                              int) override
    {
        return nullptr;
    }

    using juce::AudioFormat::createWriterFor;
};
} // namespace zb::audiofiles
