#include "bridge/folders/GrantedPaths.h"

#include "bridge/folders/AppFolders.h"
#include "bridge/folders/DragOutFolder.h"
#include "bridge/folders/ResolvePath.h"

namespace zb
{
juce::CriticalSection& pathsLock()
{
    static juce::CriticalSection lock;
    return lock;
}

juce::StringArray& grantedPaths()
{
    static juce::StringArray paths;
    return paths;
}

void grantPath (const juce::String& fullPath)
{
    const juce::ScopedLock sl (pathsLock());
    grantedPaths().addIfNotAlreadyThere (fullPath, false);
}

bool isGrantedPath (const juce::File& file)
{
    const auto path = file.getFullPathName();
    const auto resolved = resolvePath (file).getFullPathName();

    const juce::ScopedLock sl (pathsLock());
    const auto& granted = grantedPaths();
    return granted.contains (path, false) || (resolved.isNotEmpty() && granted.contains (resolved, false));
}

bool isManagedPath (const juce::File& file)
{
    const auto resolved = resolvePath (file);

    // The folders are resolved too: with a linked home or config folder our own files would
    // otherwise never look like ours.
    for (const auto& folder : { sessionsRoot(), cacheFolder(), dragOutFolder() })
        if (resolved.isAChildOf (resolvePath (folder)))
            return true;

    return false;
}
} // namespace zb
