#pragma once

#include <juce_core/juce_core.h>

namespace zb
{
/** The drag-out folder chosen in this process; empty until one is chosen. Read and write only
    under pathsLock(). Shared by every plug-in instance of the process. */
juce::String& sessionDragOutFolder();

/** Where prepared files go: the folder chosen in this process, else the setting
    "dragOutFolder" when it is absolute and suitable, else "Zembroline" in the profile's "Music"
    folder. Created. Any thread. */
juce::File dragOutFolder();

/** Remembers the folder for this process and stores it as the setting "dragOutFolder". The
    caller has checked that it exists and is suitable. Any thread. */
void setDragOutFolder (const juce::String& fullPath);

/** False for folders that must not receive drag-out files: the root, the profile folder, the
    application or cache folder or any folder holding one of them, and anything inside the
    cache or logs folder (clearing the cache would delete the user's files; the logs would
    become reachable by the file natives). Any thread. */
bool isSuitableDragOutFolder (const juce::File& folder);
} // namespace zb
