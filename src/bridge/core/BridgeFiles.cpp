/*
 * Turns dropped paths into items through the importer and sends them to the page as "drop" with
 * the drop's position. Without an importer the items are an empty array, so the page still gets
 * its event.
 */
#include "bridge/core/Bridge.h"
#include "bridge/core/Results.h"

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

    // Posted, so that the completion does not run inside this call.
    juce::MessageManager::callAsync ([completion = std::move (completion)]
                                     { completion (juce::var (juce::Array<juce::var>())); });
}

void Bridge::handleDrop (const juce::StringArray& paths, int x, int y)
{
    // The import may finish after the bridge is gone, hence the copied flag. There is no
    // generation check: the page attached by then gets the event.
    importPaths (paths, [this, x, y, flag = alive] (juce::var items)
                 {
                     if (flag->load())
                         emit ("drop", makeObject ({ { "items", items }, { "x", x }, { "y", y } })); });
}
} // namespace zb
