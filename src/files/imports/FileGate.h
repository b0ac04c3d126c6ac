#pragma once

#include <juce_core/juce_core.h>

namespace zb
{
/** True for a path that names an existing file (not a folder) which lies in one of the
    plug-in's own folders or which the user handed over in this process. Every path the page
    sends passes it before any native touches the file. Any thread. */
bool isAvailableFile (const juce::String& path);

/** The file a text from the page names, or a default File when the text is no absolute path. */
juce::File fileFromPage (const juce::String& path);
} // namespace zb
