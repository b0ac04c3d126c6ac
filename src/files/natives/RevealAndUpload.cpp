/*
 * Answers two calls from the page: one shows a folder or file in the file manager, the other
 * uploads a file with its form fields. Both check the path first and leave the slow part to the
 * job pool. A reveal is answered at once, whether or not anything gets shown, while an accepted
 * upload is answered from its job when the response is in.
 */
#include "bridge/api/ApiLog.h"
#include "bridge/api/ApiResult.h"
#include "bridge/core/JobPool.h"
#include "bridge/core/Results.h"
#include "bridge/folders/AppFolders.h"
#include "bridge/folders/DragOutFolder.h"
#include "bridge/folders/GrantedPaths.h"
#include "files/imports/FileGate.h"
#include "files/natives/FileNatives.h"
#include "files/natives/Reveal.h"
#include "net/api/ApiClient.h"
#include "net/auth/AuthConfig.h"

namespace zb
{
namespace
{
    constexpr juce::int64 maxUploadBytes = 104857600;
    const char* const defaultWorkspace = "00000000-0000-0000-0000-000000000000";
} // namespace

void filesReveal (Bridge&, NativeArgs args, NativeFunctionCompletion completion)
{
    const auto what = argAt (args, 0).toString();
    juce::File target;

    // The page may send one of two fixed words in place of a path. Anything else must exist and be
    // managed or granted, or target stays empty and nothing is shown.
    if (what == "dragOut")
        target = dragOutFolder();
    else if (what == "cache")
        target = cacheFolder();
    else if (const auto file = fileFromPage (what); file != juce::File() && file.exists() && (isManagedPath (file) || isGrantedPath (file)))
        target = file;

    if (target != juce::File() && target.exists())
        runOnPool ([target]
                   { revealInFileManager (target); });

    completion (makeObject ({ { "ok", true } }));
}

void filesUpload (Bridge&, NativeArgs args, NativeFunctionCompletion completion)
{
    const auto request = argAt (args, 0);
    const auto path = request.getProperty ("path", {}).toString();
    if (! isAvailableFile (path))
    {
        completion (errorResult ("That file isn't available to upload."));
        return;
    }

    const juce::File file (path);
    // A file of exactly 104857600 bytes (100 * 1024 * 1024) still passes.
    if (file.getSize() > maxUploadBytes)
    {
        completion (errorResult ("Files over 100 MB can't be uploaded from the plugin yet. Add it to your library at "
                                 + net::AuthConfig::fromEnvironment().apiBase + " instead."));
        return;
    }

    juce::StringPairArray fields (true);
    const auto workspace = request.getProperty ("workspaceId", juce::var());
    // Only a missing workspaceId gets the default; one that is present is sent on as text,
    // whatever it holds.
    fields.set ("workspaceId", workspace.isVoid() ? juce::String (defaultWorkspace) : workspace.toString());

    const auto projectId = request.getProperty ("projectId", {}).toString();
    if (projectId.isNotEmpty())
        fields.set ("projectId", projectId);

    const auto metadata = request.getProperty ("metadataJson", juce::var());
    // A string counts as finished JSON text and is sent unchanged, while an object is written out
    // on one line, as {"a": 1}.
    if (metadata.isString())
        fields.set ("metadataJson", metadata.toString());
    else if (! metadata.isVoid())
        fields.set ("metadataJson", juce::JSON::toString (metadata, true));

    juce::StringArray tags;
    if (const auto* list = request.getProperty ("tags", {}).getArray())
        for (const auto& tag : *list)
            tags.add (tag.toString());
    // The check keeps the tag from appearing twice when the page sends it too.
    if (! tags.contains ("zembroline-plugin"))
        tags.add ("zembroline-plugin");

    // The job may run after this function has returned, so it holds copies and no references.
    runOnPool ([file, fields, tags, completion]
               {
                   const auto response = net::uploadToLibrary (file, net::mimeTypeFor (file.getFullPathName()), fields, tags);
                   logApi ("UPLOAD " + juce::String (file.getSize()) + "B -> " + juce::String (response.status) + " "
                           + juce::String ((juce::int64) response.body.getNumBytesAsUTF8()) + "B");
                   completion (apiResultToVar (response)); });
}
} // namespace zb
