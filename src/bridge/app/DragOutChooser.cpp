#include "bridge/core/Bridge.h"
#include "bridge/core/Results.h"
#include "bridge/folders/DragOutFolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zb
{
namespace
{
    /** The bridge's pending chooser: deleting it deletes the dialog, whose callback then never
        runs. */
    struct PendingFileChooser : PendingChooser
    {
        PendingFileChooser (const juce::String& title, const juce::File& start)
            : chooser (title, start, "*", true) {}

        juce::FileChooser chooser;
    };
} // namespace

void Bridge::DragOutFolderChosen::run (const juce::FileChooser& chooser, const NativeFunctionCompletion& completion)
{
    const auto chosen = chooser.getResult();

    if (chosen != juce::File() && chosen.isDirectory())
    {
        if (! isSuitableDragOutFolder (chosen))
        {
            completion (errorResult ("Choose a folder of its own for drag-out files, not your home folder."));
            return;
        }
        setDragOutFolder (chosen.getFullPathName());
    }

    completion (makeObject ({ { "path", dragOutFolder().getFullPathName() } }));
}

void Bridge::filesChooseDragOut (const juce::Array<juce::var>&, NativeFunctionCompletion completion)
{
    // A chooser still open (of this native or of files_pick) goes first; its call stays
    // unanswered.
    pendingChooser.reset();

    auto pending = std::make_unique<PendingFileChooser> ("Drag-out folder", dragOutFolder());
    auto& chooser = pending->chooser;
    pendingChooser = std::move (pending);

    chooser.launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                         [completion] (const juce::FileChooser& done)
                         { DragOutFolderChosen::run (done, completion); });
}
} // namespace zb
