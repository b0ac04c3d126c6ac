#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace zb::audiofiles
{
/** What the page is shown of an audio file. */
struct FileAnalysis
{
    bool ok = false; // opened, with a sample rate above 0
    double duration = 0.0; // seconds
    double sampleRate = 0.0;
    int channels = 0;
    std::optional<double> tempo; // from the file's metadata
    juce::Array<juce::var> peaks; // up to 96 levels 0..1, the loudest block at 1
};

/** Opens the file and reads its facts and a 96-block level overview (level summaries only).
    Any thread but the audio thread. */
FileAnalysis analyseFile (const juce::File& file);
} // namespace zb::audiofiles
