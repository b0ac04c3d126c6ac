/*
 * Answers two page requests that produce session files: a MIDI file rendered to a tone, and
 * recordings built into a dataset. Each function reads and checks its request during the call,
 * then leaves the slow part to a pool job, which passes the result to the completion.
 */
#include "bridge/core/JobPool.h"
#include "bridge/core/Results.h"
#include "bridge/folders/AppFolders.h"
#include "files/imports/FileGate.h"
#include "files/natives/FileNatives.h"
#include "files/render/Dataset.h"
#include "files/render/ToneRender.h"

namespace zb
{
void filesRenderMidiTone (Bridge& bridge, NativeArgs args, NativeFunctionCompletion completion)
{
    const auto request = argAt (args, 0);
    const auto path = request.getProperty ("path", {}).toString();
    if (! isAvailableFile (path))
    {
        completion (errorResult ("That MIDI file isn't available."));
        return;
    }

    const auto bpmValue = request.getProperty ("bpm", juce::var());
    // A request without "bpm" renders at 120; a given value is passed on as it is.
    const double bpm = bpmValue.isVoid() ? 120.0 : (double) bpmValue;

    // The folder is resolved before the job starts, so the job holds no bridge.
    runOnPool ([midi = juce::File (path), bpm, folder = sessionFilesFolder (bridge), completion]
               { completion (renderToneFile (midi, bpm, folder)); });
}

void filesBuildDataset (Bridge& bridge, NativeArgs args, NativeFunctionCompletion completion)
{
    const auto request = argAt (args, 0);

    juce::Array<juce::File> recordings;
    // Unavailable recordings are skipped; the request is refused only when none is left.
    if (const auto* paths = request.getProperty ("paths", {}).getArray())
        for (const auto& path : *paths)
            if (isAvailableFile (path.toString()))
                recordings.add (juce::File (path.toString()));

    const auto modelValue = request.getProperty ("modelName", juce::var());
    const auto modelName = datasetModelName (modelValue.isVoid() ? juce::String ("model") : modelValue.toString());
    const double splitSeconds = datasetSplitSeconds (request.getProperty ("splitSeconds", juce::var()));

    if (recordings.isEmpty())
    {
        completion (errorResult ("Add recordings first."));
        return;
    }

    const auto folder = sessionFolder (sessionIdOf (bridge)).getChildFile ("datasets");
    // ensureFolder is called inside the job, so a request refused above doesn't reach it.
    runOnPool ([recordings, modelName, splitSeconds, folder, completion]
               { completion (buildDataset (recordings, modelName, splitSeconds, ensureFolder (folder))); });
}
} // namespace zb
