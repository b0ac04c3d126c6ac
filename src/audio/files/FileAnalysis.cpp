/*
 * Opens a file with the shared decoders, copies its basic facts and measures its level in up to 96
 * equal blocks. The levels are gathered first and scaled in a second pass, because the loudest
 * block is known only at the end.
 */
#include "audio/files/FileAnalysis.h"

#include "audio/files/AudioFormats.h"
#include "audio/files/LoadAudio.h"

#include <cmath>

namespace zb::audiofiles
{
FileAnalysis analyseFile (const juce::File& file)
{
    FileAnalysis result;

    std::unique_ptr<juce::AudioFormatReader> reader (formatManager().createReaderFor (file));
    if (reader == nullptr || reader->sampleRate <= 0.0)
        return result;

    result.ok = true;
    result.sampleRate = reader->sampleRate;
    result.channels = (int) reader->numChannels;
    const juce::int64 length = reader->lengthInSamples;
    result.duration = (double) length / reader->sampleRate;
    result.tempo = tempoFromMetadata (reader->metadataValues);

    // An empty file still counts as opened; it just has no peaks.
    if (length <= 0)
        return result;

    constexpr int blocks = 96;
    // 960000 samples give blocks of 10000; a file of 50 samples gets blocks of 1 and so only 50
    // levels.
    const juce::int64 step = juce::jmax ((juce::int64) 1, length / blocks);
    const int channels = juce::jmin (result.channels, 2);

    juce::Array<float> levels;
    float loudest = 0.0f;
    for (juce::int64 i = 0; i < blocks && i * step < length; ++i)
    {
        const auto start = i * step;
        const auto count = juce::jmin (step, length - start);
        juce::Range<float> ranges[2];
        reader->readMaxLevels (start, count, ranges, channels);

        float level = 0.0f;
        // A range holds the lowest and highest sample, so a block from -0.8 to 0.5 has level 0.8.
        for (int c = 0; c < channels; ++c)
            level = juce::jmax (level, std::abs (ranges[c].getStart()), std::abs (ranges[c].getEnd()));
        levels.add (level);
        loudest = juce::jmax (loudest, level);
    }

    // A silent file gives zeros here instead of a division by zero.
    for (auto level : levels)
        result.peaks.add (loudest > 0.0f ? level / loudest : 0.0f);
    return result;
}
} // namespace zb::audiofiles
