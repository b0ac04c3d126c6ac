/*
 * Takes in files from the system's file dialog or from a list the page sends; both ways grant the
 * paths first and then call Bridge::importPaths. filesPick answers later, from the dialog's
 * callback, and the bridge keeps the chooser until then. filesImport filters its list during the
 * call.
 */
#include "bridge/core/Results.h"
#include "bridge/folders/GrantedPaths.h"
#include "files/imports/FileGate.h"
#include "files/names/FileKinds.h"
#include "files/natives/FileNatives.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zb
{
namespace
{
    const char* const defaultPatterns = "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.m4a;*.aac;*.ogg;*.mid;*.midi;*.mp4;*.mov;*.webm;*.png;*.jpg;*.jpeg;*.webp;*.gif;*.txt";

    // A juce::FileChooser has to stay alive while its dialog is open; this holder lets the bridge
    // own it.
    struct ChooserHolder : PendingChooser
    {
        explicit ChooserHolder (std::unique_ptr<juce::FileChooser> c)
            : chooser (std::move (c))
        {
        }
        std::unique_ptr<juce::FileChooser> chooser;
    };
} // namespace

void filesPick (Bridge& bridge, NativeArgs args, NativeFunctionCompletion completion)
{
    const auto options = argAt (args, 0);
    // Missing and empty differ: without "patterns" the default list applies, while an empty or
    // blank text shows every file.
    auto patterns = options.getProperty ("patterns", juce::var()).isVoid() ? juce::String (defaultPatterns)
                                                                           : options.getProperty ("patterns", {}).toString();
    if (patterns.trim().isEmpty())
        patterns = "*";
    const bool multiple = options.getProperty ("multiple", juce::var()).isVoid() ? true : (bool) options.getProperty ("multiple", {});

    auto chooser = std::make_unique<juce::FileChooser> ("Add to Zembroline", juce::File(), patterns, true);
    // The raw pointer is taken before the move empties the unique_ptr. Storing the new holder
    // replaces an earlier one.
    auto* raw = chooser.get();
    bridge.pendingChooser = std::make_unique<ChooserHolder> (std::move (chooser));

    auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    if (multiple)
        flags |= juce::FileBrowserComponent::canSelectMultipleItems;

    raw->launchAsync (flags, [bridgePtr = &bridge, flag = bridge.alive, completion] (const juce::FileChooser& done)
                      {
                          // The bridge may be gone when the dialog closes; then neither it nor the
                          // completion is touched.
                          if (! flag->load())
                              return;
                          juce::StringArray paths;
                          for (const auto& file : done.getResults())
                          {
                              // Picking a file counts as handing it over, so it is granted without
                              // a look at kind or size here.
                              grantPath (file.getFullPathName());
                              paths.add (file.getFullPathName());
                          }
                          // A cancelled dialog has no results and answers with an empty list.
                          if (paths.isEmpty())
                              completion (juce::var (juce::Array<juce::var>()));
                          else
                              bridgePtr->importPaths (paths, completion); });
}

void filesImport (Bridge& bridge, NativeArgs args, NativeFunctionCompletion completion)
{
    juce::StringArray accepted;
    if (const auto* list = argAt (args, 0).getArray())
    {
        for (const auto& element : *list)
        {
            const auto path = element.toString();
            const auto file = fileFromPage (path);
            if (file == juce::File() || ! file.existsAsFile())
                continue;

            // Managed and granted files skip this check. Others of an unsupported kind or above
            // the limit are dropped without an entry.
            if (! isManagedPath (file) && ! isGrantedPath (file))
            {
                const auto check = checkFile (file.getFileName().toStdString(), (std::uint64_t) juce::jmax ((juce::int64) 0, file.getSize()));
                if (! check.ok)
                    continue;
            }
            accepted.add (path);
        }
    }

    for (const auto& path : accepted)
        grantPath (path);

    // An empty list is passed on too, so the answer is left to importPaths in every case.
    bridge.importPaths (accepted, std::move (completion));
}
} // namespace zb
