#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace zb::audiofiles
{
/** Reads Ogg Opus files (".opus") through opusfile: 48000 Hz, 32-bit float, the file's channel
    count, its comments as metadata ("BPM=120" gives the key "BPM"). Nothing here writes Opus.
    One reader per thread at a time, like every reader. */
class OpusAudioFormat : public juce::AudioFormat
{
public:
    OpusAudioFormat();

    juce::Array<int> getPossibleSampleRates() override { return { 48000 }; }
    juce::Array<int> getPossibleBitDepths() override { return { 32 }; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    /** A reader, or null for anything that is not an Ogg Opus stream; on null the stream is
        deleted when asked. The stream must be able to seek. */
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
