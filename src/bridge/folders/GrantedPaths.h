#pragma once

#include <juce_core/juce_core.h>

namespace zb
{
/** Guards the granted-path list and the session drag-out folder. No other lock is taken
    while it is held. */
juce::CriticalSection& pathsLock();

/** Every path the user handed over in this process (picked, dropped or imported); only ever
    grows, each text once, compared exactly. Read and write only under pathsLock(). */
juce::StringArray& grantedPaths();

/** Adds the full path text to the granted list unless it is already there. Any thread. */
void grantPath (const juce::String& fullPath);

/** True when the file's path text, or that of its resolved path, was granted. Any thread. */
bool isGrantedPath (const juce::File& file);

/** True when the file's resolved path lies strictly inside the sessions root, the cache folder
    or the drag-out folder (a folder is never inside itself). May create folders and read the
    settings. Any thread. */
bool isManagedPath (const juce::File& file);
} // namespace zb
