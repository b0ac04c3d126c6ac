#pragma once

#include <juce_core/juce_core.h>

namespace zbhost
{
/** ZB_LIBRARY_DIR when set and not empty, else "Zembroline" in the user's Documents folder. */
juce::File libraryRoot();

/** "Plugins" in the library root: packages the user loaded and packages the sync downloaded. */
juce::File pluginsFolder();

} // namespace zbhost
