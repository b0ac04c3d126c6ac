#pragma once

#include <juce_core/juce_core.h>

namespace zb
{
/** Appends the text as one line to "plugin.log" in the logs folder. The log is opened on the
    first call of the process, keeping only the file's last 2 MiB, with the welcome message
    "Zembroline plugin log"; only the page's `log` native writes it. Failures to write are not
    reported. Any thread. */
void writePluginLog (const juce::String& text);

/** The longest line, in characters, that the page may write. */
constexpr int maxPluginLogCharacters = 500;
} // namespace zb
