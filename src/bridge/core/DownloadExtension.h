#pragma once

#include <juce_core/juce_core.h>

namespace zb
{
/** The file extension (no dot, lower case) to name a download by: the URL's own when its last
    segment ends in 1 to 5 letters or digits, else one chosen by the kind ("midi", "video",
    "image", "text") or the fallback, else "mp3". Any thread. */
juce::String extensionForDownload (const juce::String& url, const juce::String& kind, const juce::String& fallback);
} // namespace zb
