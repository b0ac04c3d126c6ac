#pragma once

#include "audio/prepare/OutputFormat.h"
#include "audio/prepare/PrepareOptions.h"

#include <juce_core/juce_core.h>

namespace zb
{
/** What the naming and the conversion take from an asset request. */
struct AssetMeta
{
    juce::String sourceExt, name { "Zembroline" }, key, stem, title, licence;
    double bpm = 0.0, factor = 1.0, lengthSeconds = 0.0;
    int semitones = 0, rootNote = 0, beats = 0;
    bool oneShot = false, hasRootNote = false, hasBeats = false;
};

/** One preparation as the job runs it. */
struct AssetJob
{
    juce::String assetId, url, path, kind, format;
    juce::String sessionFolderName; // legal, possibly empty: the drag-out folder itself
    AssetMeta meta;
    double sampleRate = 48000.0;
};

/** Reads the request; the refusal sentence, or empty when the job may run. */
juce::String readAssetRequest (const juce::var& request, double sampleRate, AssetJob& job);

/** The session's subfolder name in the drag-out folder: legal, and empty for a name that is
    only dots and blanks, which must never name a folder. */
juce::String sessionFolderNameFor (const juce::String& sessionName);

/** The cache file of a download: the id made legal (or "asset"), a short digest of the id and
    the address without its query (so two ids that clean alike, or the MP3 and the master of
    one asset, never share a file), and the extension. */
juce::File downloadCacheFile (const juce::String& assetId, const juce::String& url, const juce::String& extension);

/** The text when it is 1 to 5 characters of a-z and 0-9 (lower-cased first), else empty. */
juce::String plainExtension (const juce::String& text);

/** Runs the job: download or take the file, name it, copy or convert it into the drag-out
    folder and record it. {ok: true, assetId, path, fileName} or {ok: false, error}. Blocks:
    job threads. */
juce::var prepareAsset (const AssetJob& job);
} // namespace zb
