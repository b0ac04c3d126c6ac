#pragma once

#include "audio/formats/ReadOnlyFormat.h"

namespace zb::audiofiles
{
/** Reads ".m4a", ".mp4" and ".aac" files, which no basic format claims. The whole file is
    decoded when a reader is asked for (here on FFmpeg), and the reader hands out that memory as
    32-bit float. Only a file stream can be opened: the decoder reads the file by its path.
    Read-only. Readers may be made on any thread, several at once. */
class MediaFoundationFormat : public ReadOnlyFormat
{
public:
    MediaFoundationFormat();

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }

    /** A reader over the decoded file, or null; on null the stream is deleted when asked. */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;
};
} // namespace zb::audiofiles
