/*
 * Brings files from the user's disk into a session folder and answers with an entry for each.
 * importFiles drops whatever is no existing file with an absolute path, and importOne then settles
 * on one of four results: a known asset, a refusal, use in place or a copy. A copy claims a free
 * name with claimFreeSibling and fills it through writeThroughTemporary, so parallel jobs don't
 * take each other's names. describe builds the entry from the source's name and the contents of
 * the file in use.
 */
#include "files/imports/ImportFiles.h"

#include "audio/files/FileAnalysis.h"
#include "bridge/core/Results.h"
#include "bridge/folders/GrantedPaths.h"
#include "bridge/stores/PreparedStore.h"
#include "files/imports/FreeName.h"
#include "files/names/FileKinds.h"
#include "net/api/ApiClient.h"
#include "net/text/ForeignText.h"

namespace zb
{
namespace
{
    constexpr int maxTextChars = 20000;

    juce::String readTextStart (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        if (! file.loadFileAsData (bytes))
            return {};
        // Decoding comes before the cut, so the limit counts characters, not bytes, and no
        // multi-byte character is split.
        return net::decodeForeignText (bytes).substring (0, maxTextChars);
    }

    // Names, size and date come from the source, path and contents from the file in use: take.wav
    // copied to take2.wav still has the name "take".
    juce::var describe (const juce::File& source, const juce::File& inUse, FileKind kind)
    {
        auto item = makeObject ({ { "id", newLocalItemId() },
                                  { "path", inUse.getFullPathName() },
                                  { "name", nameWithoutExtension (source) },
                                  { "fileName", source.getFileName() },
                                  { "kind", fileKindName (kind) },
                                  { "size", (juce::int64) source.getSize() },
                                  { "mime", net::mimeTypeFor (source.getFullPathName()) },
                                  { "modified", source.exists() ? source.getLastModificationTime().toMilliseconds() : (juce::int64) 0 } });
        auto* object = item.getDynamicObject();

        if (kind == FileKind::audio)
        {
            const auto analysis = audiofiles::analyseFile (inUse);
            object->setProperty ("duration", analysis.duration);
            object->setProperty ("sampleRate", analysis.sampleRate);
            object->setProperty ("channels", analysis.channels);
            object->setProperty ("peaks", analysis.peaks);
            if (analysis.tempo.has_value())
                object->setProperty ("tempo", *analysis.tempo);
            // An audio file that can't be analysed stays in the list with this mark; the
            // properties above hold whatever the analysis returned.
            if (! analysis.ok)
                object->setProperty ("unreadable", true);
        }
        else if (kind == FileKind::text)
        {
            object->setProperty ("text", readTextStart (inUse));
        }
        return item;
    }

    juce::var refused (const juce::String& message, const juce::File& file)
    {
        return makeObject ({ { "error", message }, { "name", file.getFileName() } });
    }

    juce::var importOne (const juce::String& path, const juce::File& targetFolder)
    {
        const juce::File source (path);

        // This lookup comes first, so a file prepared earlier is neither checked nor copied.
        const auto assetId = PreparedStore::instance().get (path);
        if (assetId.isNotEmpty())
            return makeObject ({ { "existingAssetId", assetId }, { "path", path }, { "name", nameWithoutExtension (source) } });

        // A negative size would become a huge unsigned number and exceed every limit, hence the
        // floor of 0.
        const auto check = checkFile (source.getFileName().toStdString(), (std::uint64_t) juce::jmax ((juce::int64) 0, source.getSize()));
        if (! check.ok)
            return refused (juce::String::fromUTF8 (check.message.c_str()), source);

        auto inUse = source;
        if (! check.copy || isManagedPath (source))
        {
            grantPath (path);
        }
        else
        {
            const auto wanted = targetFolder.getChildFile (source.getFileName());
            // A source that already lies in the target folder is used as it is; claiming would
            // give it a second copy such as take2.wav.
            if (wanted != source)
            {
                inUse = claimFreeSibling (wanted);
                if (inUse == juce::File() || ! writeThroughTemporary (inUse, [&] (const juce::File& temporary)
                                                                      { return source.copyFileTo (temporary); }))
                {
                    // The claim created an empty file, which has to go when the copy fails.
                    if (inUse != juce::File())
                        inUse.deleteFile();
                    return refused ("Not enough disk space to import this file.", source);
                }
            }
        }

        return describe (source, inUse, check.kind);
    }
} // namespace

juce::String newLocalItemId()
{
    return "local-" + juce::Uuid().toString().substring (0, 12);
}

juce::String nameWithoutExtension (const juce::File& file)
{
    const auto name = file.getFileName();
    const int dot = name.lastIndexOfChar ('.');
    // "mix.final.wav" gives "mix.final", and ".wav" gives an empty name.
    return dot < 0 ? name : name.substring (0, dot);
}

juce::var importFiles (const juce::StringArray& paths, const juce::File& targetFolder)
{
    juce::Array<juce::var> items;
    for (const auto& path : paths)
    {
        // juce::File expects an absolute path, so the text is tested before a File is made from
        // it.
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile())
            continue;
        items.add (importOne (path, targetFolder));
    }
    return items;
}
} // namespace zb
