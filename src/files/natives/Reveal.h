#pragma once

#include <juce_core/juce_core.h>

namespace zb
{
/** "file://" and the path with every byte but letters, digits and "-._~/" percent-encoded, so
    the text holds no quote, blank or other character that means something to a caller. */
juce::String fileUri (const juce::File& file);

/** The argument vectors that show the item: the file manager's ShowItems call over D-Bus, then
    the fallback that opens the containing folder (the folder itself for a folder). */
juce::StringArray showItemsCommand (const juce::File& item);
juce::StringArray openFolderCommand (const juce::File& item);

/** Shows the item in the file manager: the D-Bus call first, the folder opened with xdg-open
    when that fails. Programs are started with an argument vector, never through a shell.
    Blocks until the call answers: job threads. */
void revealInFileManager (const juce::File& item);
} // namespace zb
