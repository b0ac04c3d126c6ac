#pragma once

#include "audio/formats/ReadOnlyFormat.h"

namespace zb::audiofiles
{
/** Reads Ogg Opus files (".opus") through opusfile: 48000 Hz, 32-bit float, the file's channel
    count, its comments as metadata ("BPM=120" gives the key "BPM"). Nothing here writes Opus.
    One reader per thread at a time, like every reader. */
class OpusAudioFormat : public ReadOnlyFormat
{
public:
    OpusAudioFormat();

    juce::Array<int> getPossibleSampleRates() override { return { 48000 }; }
    juce::Array<int> getPossibleBitDepths() override { return { 32 }; }

    /** A reader, or null for anything that is not an Ogg Opus stream; on null the stream is
        deleted when asked. The stream must be able to seek. */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;
};
} // namespace zb::audiofiles
