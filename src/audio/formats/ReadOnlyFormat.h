/*
 * Gives decode-only formats their shared answers, so that a subclass has left to supply its name,
 * its extensions, its possible rates and depths, and a reader.
 */
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace zb::audiofiles
{
/** A compressed format we only decode: mono and stereo, never a writer. */
class ReadOnlyFormat : public juce::AudioFormat
{
public:
    using juce::AudioFormat::AudioFormat;

    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    // Overriding this one overload would hide the base class's others, which is why the using line
    // follows it.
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
