#pragma once

#include <juce_core/juce_core.h>

namespace zb
{
/** The local plug-in library that the slots sync into: $ZB_LIBRARY_DIR/Plugins when set and
    not empty, else Documents/Zembroline/Plugins. Not created. */
juce::File libraryFolder();

/** What the page needs to draw a package without its slot: manifest facts, presets, layout and
    skin with its style sheet and images and fonts as data URIs. Void when the file is no
    plug-in package (not a ZIP, or no manifest object). */
juce::var readLocalPlugin (const juce::File& package);

/** The readable ".zb" packages of the library folder in listing order; a package is read again
    only when its modification time changed. Message thread. */
juce::var listLocalPlugins();

/** Asks the slot to load the plug-in: {ok: true, req} or {ok: false, error}. Message thread. */
juce::var loadIntoSlot (const juce::String& slotId, const juce::var& plugin);
} // namespace zb
