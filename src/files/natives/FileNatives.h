#pragma once

#include "bridge/core/Bridge.h"

namespace zb
{
/** Makes every bridge created afterwards carry the file, asset, drag and plug-in natives and
    the session importer. The deliverables call it once, before the first processor. */
void installFileNatives();

/** Adds them to one bridge (what the installer does). */
void addFileNatives (Bridge& bridge);

/** The session id and sample rate of the bridge's processor; "" and 48000 without one. */
juce::String sessionIdOf (const Bridge& bridge);
double sampleRateOf (const Bridge& bridge);

/** The session's "files" folder; not created. */
juce::File sessionFilesFolder (const Bridge& bridge);

// Native bodies, by area. Each answers through the completion exactly once (or, for a chooser
// that is replaced, never).
using NativeArgs = const juce::Array<juce::var>&;
void filesPick (Bridge& bridge, NativeArgs args, NativeFunctionCompletion completion);
void filesImport (Bridge& bridge, NativeArgs args, NativeFunctionCompletion completion);
void filesReveal (Bridge& bridge, NativeArgs args, NativeFunctionCompletion completion);
void filesUpload (Bridge& bridge, NativeArgs args, NativeFunctionCompletion completion);
void filesRenderMidiTone (Bridge& bridge, NativeArgs args, NativeFunctionCompletion completion);
void filesBuildDataset (Bridge& bridge, NativeArgs args, NativeFunctionCompletion completion);
void assetsPrepare (Bridge& bridge, NativeArgs args, NativeFunctionCompletion completion);
void dragBegin (Bridge& bridge, NativeArgs args, NativeFunctionCompletion completion);
} // namespace zb
