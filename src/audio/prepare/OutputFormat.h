#pragma once

#include <juce_core/juce_core.h>

namespace zb::audiofiles
{
/** The file kinds a prepared asset is written as. The numbers are what callers store. */
enum class OutputFormat
{
    wav = 0,
    aiff = 1,
    flac = 2,
    mp3 = 3,
};

/** "aif…" in any case gives aiff, exactly "flac" in any case flac, "mp3…" mp3, anything else wav. */
OutputFormat parseFormat (const juce::String& text);

/** The extension without the dot: "wav", "aif", "flac" or "mp3". */
juce::String extensionFor (OutputFormat format);
} // namespace zb::audiofiles
