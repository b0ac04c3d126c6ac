/*
 * Maps format names to the enum and back to file extensions; each extension returned here parses
 * to the same format again.
 */
#include "audio/prepare/OutputFormat.h"

namespace zb::audiofiles
{
OutputFormat parseFormat (const juce::String& text)
{
    const auto lower = text.toLowerCase();
    if (lower.startsWith ("aif"))
        return OutputFormat::aiff;
    if (lower == "flac")
        return OutputFormat::flac;
    if (lower.startsWith ("mp3"))
        return OutputFormat::mp3;
    return OutputFormat::wav;
}

juce::String extensionFor (OutputFormat format)
{
    switch (format)
    {
        case OutputFormat::aiff:
            return "aif";
        case OutputFormat::flac:
            return "flac";
        case OutputFormat::mp3:
            return "mp3";
        case OutputFormat::wav:
            // Leads to the return below, which also serves a number outside the enum.
            break;
    }
    return "wav";
}
} // namespace zb::audiofiles
