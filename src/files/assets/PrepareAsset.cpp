/*
 * Turns an asset request into a file in the drag-out folder. readAssetRequest fills an AssetJob
 * and refuses bad input; prepareAsset doesn't repeat those checks, so it must run only after an
 * empty answer. It finds the source in the download cache or on disk, chooses between a plain copy
 * and a conversion, claims a name, writes the file and records it in PreparedStore. Running jobs
 * share the set of claimed names, and the record lets a later run for the same asset reuse its
 * file.
 */
#include "files/assets/AssetRequest.h"

#include "audio/prepare/PrepareFile.h"
#include "bridge/core/DownloadExtension.h"
#include "bridge/core/Results.h"
#include "bridge/folders/AppFolders.h"
#include "bridge/folders/DragOutFolder.h"
#include "bridge/stores/PreparedStore.h"
#include "files/imports/FileGate.h"
#include "files/imports/FreeName.h"
#include "files/names/AssetNames.h"
#include "files/names/FileKinds.h"
#include "net/downloads/Downloads.h"

#include <cmath>
#include <mutex>
#include <set>

namespace zb
{
namespace
{
    juce::String text (const juce::var& request, const char* key, const juce::String& fallback = {})
    {
        // Void covers a missing key and a request that isn't an object. An empty string that was
        // sent is kept; the fallback doesn't replace it.
        const auto value = request.getProperty (key, juce::var());
        return value.isVoid() ? fallback : value.toString();
    }

    double number (const juce::var& object, const char* key, double fallback)
    {
        const auto value = object.getProperty (key, juce::var());
        if (value.isVoid())
            return fallback;
        const double n = (double) value;
        return std::isfinite (n) ? n : fallback;
    }

    bool isConvertible (const juce::String& kind)
    {
        return kind == "audio" || kind == "stems" || kind == "loop" || kind == "one-shot";
    }

    std::string utf8 (const juce::String& s)
    {
        return s.toStdString();
    }

    juce::String fromUtf8 (const std::string& s)
    {
        return juce::String::fromUTF8 (s.c_str(), (int) s.size());
    }

    std::mutex picking;
    std::set<juce::String> inFlight; // targets of running preparations, under picking

    /** Picks the target under a lock and holds it until the preparation ends, so two jobs never
        choose the same new name, even while one of them replaces its placeholder. A file this
        asset was prepared into before is reused rather than counted past. */
    juce::File claimTarget (const juce::File& folder, const juce::String& fileName, const juce::String& assetId, bool& created)
    {
        const std::lock_guard<std::mutex> lock (picking);

        auto& store = PreparedStore::instance();
        std::set<std::string> taken;
        // Only files that belong to another asset, or to none, block a name. If loop.wav is
        // recorded for this asset it stays out of the set and can be chosen again. Names are
        // lower-cased, so Loop.wav and loop.wav count as one.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
            if (store.get (entry.getFile().getFullPathName()) != assetId)
                taken.insert (asciiLower (utf8 (entry.getFile().getFileName())));
        // Claimed names block whatever asset they belong to, so a second job for the same asset,
        // started while the first still runs, gets a name of its own.
        for (const auto& path : inFlight)
            if (juce::File (path).getParentDirectory() == folder)
                taken.insert (asciiLower (utf8 (juce::File (path).getFileName())));

        const auto target = folder.getChildFile (fromUtf8 (uniqueFileName (utf8 (fileName), taken)));
        // The empty placeholder keeps the name occupied on disk. created stays false when the file
        // was already there, so a failed job won't delete an earlier result.
        created = ! target.exists() && target.create();
        inFlight.insert (target.getFullPathName());
        return target;
    }

    // Gives the claimed name back on every way out of prepareAsset. It must be built right after
    // claimTarget: a return in between would leave the path in inFlight and block that name for
    // the rest of the run.
    struct ReleaseTarget
    {
        juce::String path;
        ~ReleaseTarget()
        {
            const std::lock_guard<std::mutex> lock (picking);
            inFlight.erase (path);
        }
    };

    bool sameFile (const juce::File& a, const juce::File& b)
    {
        return a.getFullPathName().equalsIgnoreCase (b.getFullPathName());
    }
} // namespace

juce::String plainExtension (const juce::String& text)
{
    const auto lower = text.toLowerCase();
    // MP3 gives mp3, while .mp3, tar.gz and a six-letter ending give empty, so a caller with a
    // dotted extension strips the dot first. No path separator can pass, which matters because the
    // result is joined to file names.
    if (lower.length() >= 1 && lower.length() <= 5 && lower.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789"))
        return lower;
    return {};
}

juce::String sessionFolderNameFor (const juce::String& sessionName)
{
    // The test runs on the cleaned name, since removing illegal characters can leave just dots; ..
    // would otherwise point at the parent folder.
    const auto legal = juce::File::createLegalFileName (sessionName);
    return isDotsOrBlanks (utf8 (legal)) ? juce::String() : legal;
}

juce::File downloadCacheFile (const juce::String& assetId, const juce::String& url, const juce::String& extension)
{
    auto stem = juce::File::createLegalFileName (assetId);
    if (isDotsOrBlanks (utf8 (stem)) || stem.startsWithChar ('.'))
        stem = "asset";

    // With the query gone, a.mp3?token=1 and a.mp3?token=2 share one cached file.
    const auto address = url.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    // FNV-1a over the UTF-8 bytes: stable across runs, so a cached download is found again.
    std::uint64_t hash = 14695981039346656037ull;
    // The line break keeps id and address apart, so ab with c and a with bc feed different bytes.
    // The product wraps at 64 bits, as this hash expects.
    for (unsigned char c : utf8 (assetId + "\n" + address))
        hash = (hash ^ c) * 1099511628211ull;
    // toHexString drops leading zeros; padding to 16 digits first means the 12 kept are the top 48
    // bits whatever the value.
    const auto digest = juce::String::toHexString ((juce::int64) hash).paddedLeft ('0', 16).substring (0, 12);

    return cacheFolder().getChildFile ("downloads").getChildFile (stem + "-" + digest + "." + extension);
}

juce::String readAssetRequest (const juce::var& request, double sampleRate, AssetJob& job)
{
    job.assetId = text (request, "assetId");
    job.url = text (request, "url");
    job.path = text (request, "path");
    job.kind = text (request, "kind", "audio");
    job.format = text (request, "format", "WAV");
    job.sessionFolderName = sessionFolderNameFor (text (request, "sessionName", "Session"));
    job.sampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;

    auto& meta = job.meta;
    meta.sourceExt = plainExtension (text (request, "sourceExt"));
    meta.name = text (request, "name", "Zembroline");
    meta.title = text (request, "name");
    meta.key = text (request, "key");
    meta.stem = text (request, "stem");
    meta.licence = text (request, "licence");
    meta.bpm = number (request, "bpm", 0.0);
    meta.oneShot = (bool) request.getProperty ("oneShot", false);

    // Without a conform object these reads fall back to no change: factor 1, 0 semitones, length
    // 0.
    const auto conform = request.getProperty ("conform", juce::var());
    meta.factor = number (conform, "factor", 1.0);
    meta.semitones = (int) number (conform, "semitones", 0.0);
    meta.lengthSeconds = number (conform, "lengthSeconds", 0.0);

    meta.hasRootNote = request.hasProperty ("rootNote");
    meta.rootNote = (int) number (request, "rootNote", 0.0);
    meta.hasBeats = request.hasProperty ("beats");
    meta.beats = (int) number (request, "beats", 0.0);

    if (job.assetId.isEmpty())
        return "Nothing to prepare.";
    if (job.url.isNotEmpty() && ! job.url.startsWithIgnoreCase ("https://"))
        return "Only secure downloads are allowed.";
    if (job.url.isEmpty() && job.path.isEmpty())
        return "Nothing to prepare.";
    if (job.path.isNotEmpty() && ! isAvailableFile (job.path))
        return "That file isn't available.";
    return {};
}

juce::var prepareAsset (const AssetJob& job)
{
    juce::File source (job.path.isNotEmpty() ? juce::File (job.path) : juce::File());

    if (job.url.isNotEmpty())
    {
        const auto extension = plainExtension (extensionForDownload (job.url, job.kind, job.meta.sourceExt));
        const auto cached = downloadCacheFile (job.assetId, job.url, extension.isNotEmpty() ? extension : juce::String ("mp3"));
        if (! cached.existsAsFile())
        {
            juce::String error;
            if (! net::downloadToFile (juce::URL (job.url), cached, {}, nullptr, &error))
                return errorResult (error.isNotEmpty() ? error : juce::String ("Couldn't download this file."));
        }
        source = cached;
    }

    const bool convertible = isConvertible (job.kind);
    auto format = audiofiles::parseFormat (job.format);
    // Three outcomes: a kind that isn't convertible is copied with its own extension, an MP3 asked
    // for as MP3 is copied, and the rest is converted. A copy goes out byte for byte, so the job's
    // factor, semitones and title don't alter its content.
    bool copy = ! convertible;
    juce::String extension;

    if (! convertible)
    {
        extension = plainExtension (source.getFileExtension().trimCharactersAtStart ("."));
        if (extension.isEmpty())
            extension = "bin";
    }
    else if (format == audiofiles::OutputFormat::mp3 && source.getFileName().endsWithIgnoreCase (".mp3"))
    {
        copy = true;
        extension = "mp3";
    }
    else
    {
        // MP3 is only passed through, not encoded: a FLAC source with MP3 asked for becomes a WAV.
        if (format == audiofiles::OutputFormat::mp3)
            format = audiofiles::OutputFormat::wav;
        extension = audiofiles::extensionFor (format);
    }

    AssetNameParts parts;
    parts.title = utf8 (job.meta.name);
    parts.extension = utf8 (extension);
    parts.tempo = job.meta.bpm;
    parts.hasTempo = job.meta.bpm > 0.0;
    parts.key = utf8 (job.meta.key);
    parts.oneShot = job.meta.oneShot;
    parts.stem = utf8 (job.meta.stem);
    const auto fileName = fromUtf8 (assetFileName (parts));

    auto folder = dragOutFolder();
    if (job.sessionFolderName.isNotEmpty())
        folder = folder.getChildFile (job.sessionFolderName);
    if (! makeFolder (folder))
        return errorResult ("Not enough disk space to prepare this file.");

    bool created = false;
    const auto target = claimTarget (folder, fileName, job.assetId, created);
    const ReleaseTarget release { target.getFullPathName() };
    auto failed = [&] (const juce::String& error)
    {
        // Removes just an empty placeholder made by this job; a file from an earlier run keeps its
        // content.
        if (created && target.getSize() == 0)
            target.deleteFile();
        return errorResult (error);
    };

    if (copy)
    {
        // The source can be this asset's own earlier output, when a path into the drag-out folder
        // leads to the same name. There is nothing to copy then, and the job still records it and
        // succeeds.
        if (! sameFile (source, target))
        {
            if (! source.existsAsFile())
                return failed ("Not enough disk space to prepare this file.");
            if (! writeThroughTemporary (target, [&] (const juce::File& temporary)
                                         { return source.copyFileTo (temporary); }))
                return failed ("Not enough disk space to prepare this file.");
        }
    }
    else
    {
        audiofiles::Conform conform;
        conform.factor = job.meta.factor;
        conform.semitones = job.meta.semitones;
        conform.lengthSeconds = job.meta.lengthSeconds;

        audiofiles::PrepareOptions options;
        options.bpm = job.meta.bpm;
        options.hasBpm = job.meta.bpm > 0.0;
        options.rootNote = job.meta.rootNote;
        options.hasRootNote = job.meta.hasRootNote;
        options.oneShot = job.meta.oneShot;
        options.beats = job.meta.beats;
        options.hasBeats = job.meta.hasBeats;
        options.title = job.meta.title;
        options.comment = "Zembroline asset " + job.assetId + ". " + job.meta.licence;

        const auto error = audiofiles::prepareFile (source, target, format, job.sampleRate, conform, options);
        if (error.isNotEmpty())
            return failed (error);
    }

    // Recorded while the name is still claimed, as release is destroyed after the result is built.
    // The next job for this asset then finds the entry and can reuse the name.
    PreparedStore::instance().put (target.getFullPathName(), job.assetId);
    return makeObject ({ { "ok", true }, { "assetId", job.assetId }, { "path", target.getFullPathName() }, { "fileName", target.getFileName() } });
}
} // namespace zb
