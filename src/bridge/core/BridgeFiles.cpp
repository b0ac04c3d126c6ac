#include "bridge/core/Bridge.h"
#include "bridge/core/Results.h"
#include "bridge/folders/DragOutFolder.h"
#include "bridge/folders/GrantedPaths.h"

#include <juce_events/juce_events.h>

namespace zb
{
void Bridge::importPaths (const juce::StringArray& paths, ImportCompletion completion)
{
    if (importer)
    {
        importer (paths, std::move (completion));
        return;
    }

    juce::MessageManager::callAsync ([completion = std::move (completion)]
                                     { completion (juce::var (juce::Array<juce::var>())); });
}

void Bridge::handleDrop (const juce::StringArray& paths, int x, int y)
{
    importPaths (paths, [this, x, y, flag = alive] (juce::var items)
                 {
                     if (flag->load())
                         emit ("drop", makeObject ({ { "items", items }, { "x", x }, { "y", y } })); });
}

void Bridge::emitDragOver (int x, int y, bool active)
{
    emit ("dragOver", makeObject ({ { "x", x }, { "y", y }, { "active", active } }));
}

juce::var Bridge::DragOutFolderChosen::run (const juce::File& chosen)
{
    if (chosen != juce::File() && chosen.isDirectory())
    {
        if (! isSuitableDragOutFolder (chosen))
            return errorResult ("Choose a folder of its own for drag-out files, not your home folder.");

        setDragOutFolder (chosen.getFullPathName());
    }

    return makeObject ({ { "path", dragOutFolder().getFullPathName() } });
}
} // namespace zb
