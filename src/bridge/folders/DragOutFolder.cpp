/*
 * Chooses the folder for drag-out files and decides which folders may serve. A choice made in this
 * process comes before the stored setting, which comes before the default in "Music". The session
 * value is touched only under pathsLock(), which is released before any folder or settings work.
 */
#include "bridge/folders/DragOutFolder.h"

#include "bridge/folders/AppFolders.h"
#include "bridge/folders/GrantedPaths.h"
#include "bridge/folders/ResolvePath.h"
#include "bridge/stores/SettingsStore.h"

namespace zb
{
juce::String& sessionDragOutFolder()
{
    static juce::String folder;
    return folder;
}

juce::File dragOutFolder()
{
    juce::String chosen;
    {
        const juce::ScopedLock sl (pathsLock());
        chosen = sessionDragOutFolder();
    }

    if (chosen.isNotEmpty())
        return ensureFolder (juce::File (chosen));

    // The lock is released before the settings are read: the store takes its own lock.
    const auto setting = SettingsStore::instance().getString ("dragOutFolder", {});
    // The tests run left to right: a File is built only from text already known to be an absolute
    // path.
    if (setting.isNotEmpty() && juce::File::isAbsolutePath (setting) && isSuitableDragOutFolder (juce::File (setting)))
        return ensureFolder (juce::File (setting));

    return ensureFolder (homeFolder().getChildFile ("Music").getChildFile ("Zembroline"));
}

void setDragOutFolder (const juce::String& fullPath)
{
    {
        const juce::ScopedLock sl (pathsLock());
        sessionDragOutFolder() = fullPath;
    }

    SettingsStore::instance().set ("dragOutFolder", fullPath);
}

bool isSuitableDragOutFolder (const juce::File& folder)
{
    // Both sides are resolved before comparing, so a link that leads into the cache is judged by
    // its target. A folder that can't be resolved comes back empty and is refused below.
    const auto f = resolvePath (folder);
    const auto app = resolvePath (appFolder());
    const auto cache = resolvePath (cacheFolder());
    const auto logs = resolvePath (logsFolder());

    if (f == juce::File() || f == juce::File ("/") || f == resolvePath (homeFolder()))
        return false;

    // A folder that is its own parent is a file system root.
    if (f.getParentDirectory() == f)
        return false;

    // Refuses folders above ours too: the parent of the application folder fails because app is a
    // child of it.
    if (f == app || f == cache || app.isAChildOf (f) || cache.isAChildOf (f))
        return false;

    if (f.isAChildOf (cache) || f == logs || f.isAChildOf (logs))
        return false;

    return true;
}
} // namespace zb
