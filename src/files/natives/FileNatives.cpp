/*
 * Connects the page's function names to native functions and gives the bridge its importer.
 * installFileNatives registers addFileNatives as an installer, and that binds the names to one
 * bridge. The helpers take session id, sample rate and folder from the bridge's processor, which
 * may be null.
 */
#include "files/natives/FileNatives.h"

#include "audio/processor/ZembrolineProcessor.h"
#include "bridge/core/JobPool.h"
#include "bridge/core/Results.h"
#include "bridge/folders/AppFolders.h"
#include "files/imports/ImportFiles.h"
#include "files/plugins/LocalPlugins.h"

#include <juce_events/juce_events.h>

namespace zb
{
juce::String sessionIdOf (const Bridge& bridge)
{
    return bridge.processor != nullptr ? bridge.processor->getLocalSessionId() : juce::String();
}

double sampleRateOf (const Bridge& bridge)
{
    const double rate = bridge.processor != nullptr ? bridge.processor->getSampleRate() : 0.0;
    // A processor reports 0 until it has been given a rate, so 48000 stands in then too.
    return rate > 0.0 ? rate : 48000.0;
}

juce::File sessionFilesFolder (const Bridge& bridge)
{
    return sessionFolder (sessionIdOf (bridge)).getChildFile ("files");
}

void addFileNatives (Bridge& bridge)
{
    // Passes the bridge to a plain function as its first argument. It is captured by reference, so
    // it must outlive the functions made here.
    auto bind = [&bridge] (void (*native) (Bridge&, NativeArgs, NativeFunctionCompletion)) -> NativeFunction
    {
        return [&bridge, native] (NativeArgs args, NativeFunctionCompletion completion)
        { native (bridge, args, std::move (completion)); };
    };

    bridge.add ("files_pick", bind (&filesPick));
    bridge.add ("files_import", bind (&filesImport));
    bridge.add ("files_renderMidiTone", bind (&filesRenderMidiTone));
    bridge.add ("files_buildDataset", bind (&filesBuildDataset));
    bridge.add ("files_upload", bind (&filesUpload));
    bridge.add ("files_reveal", bind (&filesReveal));
    bridge.add ("assets_prepare", bind (&assetsPrepare));
    bridge.add ("drag_begin", bind (&dragBegin));
    bridge.add ("plugins_local", [] (NativeArgs, NativeFunctionCompletion completion)
                { completion (listLocalPlugins()); });
    bridge.add ("slots_load", [] (NativeArgs args, NativeFunctionCompletion completion)
                { completion (loadIntoSlot (argAt (args, 0).toString(), argAt (args, 1))); });

    bridge.importer = [&bridge] (const juce::StringArray& paths, Bridge::ImportCompletion completion)
    {
        // The folder is worked out before the job starts, so the job needs no bridge. importFiles
        // blocks on the disk and runs on the pool; its items go back through the message thread.
        runOnPool ([paths, target = sessionFilesFolder (bridge), completion = std::move (completion)]
                   {
                       auto items = importFiles (paths, target);
                       juce::MessageManager::callAsync ([completion, items]
                                                        { completion (items); }); });
    };
}

void installFileNatives()
{
    Bridge::addInstaller (&addFileNatives);
}
} // namespace zb
