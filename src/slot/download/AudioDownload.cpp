/*
 * Gets the audio of an index record onto the disk and returns its path, going to the network only
 * when no local copy is known. A download first asks the API for a URL by blob hash, then streams
 * that URL into the audio folder under a name built from title, hash and MIME type, and last
 * records the path in the index. An empty return value means failure, with the reason in error;
 * error is not cleared on success, so callers should test the path.
 */
#include "slot/download/AudioDownload.h"

#include "slot/index/AudioIndex.h"
#include "slot/library/LibraryFolders.h"

#include "net/api/ApiClient.h"
#include "net/auth/AuthManager.h"
#include "net/text/ForeignJson.h"

namespace zbhost
{
namespace
{
    constexpr int maxTitleLength = 80;
    constexpr int hashPrefixLength = 8;

    bool isExistingFile (const juce::String& path)
    {
        // The absolute-path test comes first because juce::File expects a full path and asserts on
        // a relative one.
        return path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile();
    }

    juce::String cleanTitle (const juce::String& title)
    {
        // Control characters are no more welcome in a file name than the ones the framework drops.
        juce::String visible;
        for (auto p = title.getCharPointer(); ! p.isEmpty(); ++p)
            if (*p >= 0x20 && *p != 0x7f)
                visible << juce::String::charToString (*p);
        // Trimmed after the cut, since cutting at 80 characters can leave a space at the end.
        const auto base = juce::File::createLegalFileName (visible).substring (0, maxTitleLength).trim();
        return base.isNotEmpty() ? base : juce::String ("audio");
    }

    /** "sha256:9f86d08..." gives "9f86d081": the algorithm prefix holds a ":", which no file
        name may. */
    juce::String hashPrefix (const juce::String& blobHash)
    {
        // Text without a ":" is used whole. Keeping only letters and digits means the hash can't
        // bring a path separator into the file name.
        return blobHash.fromLastOccurrenceOf (":", false, false)
            .retainCharacters ("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ")
            .substring (0, hashPrefixLength);
    }

    juce::String monthlyLimitSentence()
    {
        return "You've reached this month's download limit.";
    }
} // namespace

juce::File audioFolder()
{
    return libraryRoot().getChildFile ("Audio");
}

juce::String audioExtensionForMime (const juce::String& mime)
{
    // Only the part after the "/" is searched, by substring, so "audio/x-wav" gives "wav" too.
    // Text without a "/" leaves this empty and falls through to "audio".
    const auto sub = mime.containsChar ('/') ? mime.fromFirstOccurrenceOf ("/", false, false).toLowerCase() : juce::String();
    const auto has = [&sub] (const char* word)
    { return sub.contains (word); };
    if (has ("midi"))
        return "mid";
    if (has ("mpeg") || has ("mp3"))
        return "mp3";
    if (has ("wav"))
        return "wav";
    if (has ("flac"))
        return "flac";
    // WebM before Opus, which it often carries; Opus before Ogg, whose container it uses.
    if (has ("webm"))
        return "webm";
    if (has ("opus"))
        return "opus";
    if (has ("ogg"))
        return "ogg";
    if (has ("aiff"))
        return "aiff";
    if (has ("mp4") || has ("m4a") || has ("aac"))
        return "m4a";
    return "audio";
}

juce::String audioDownloadFileName (const AudioRecord& record)
{
    const auto hash = hashPrefix (record.blob_hash);
    // "Warm Pad" with hash "sha256:9f86d081..." and type "audio/mpeg" becomes "Warm Pad -
    // 9f86d081.mp3". The hash part keeps different recordings with the same title apart; without a
    // hash it is left out along with its dash.
    return cleanTitle (record.title) + (hash.isNotEmpty() ? " - " + hash : juce::String()) + "." + audioExtensionForMime (record.mime);
}

juce::String AudioIndex::download (const AudioRecord& record, juce::String& error, std::atomic<bool>* cancel)
{
    return download (zb::net::AuthManager::instance(), record, error, cancel);
}

juce::String AudioIndex::download (zb::net::AuthManager& auth, const AudioRecord& record, juce::String& error, std::atomic<bool>* cancel)
{
    if (isExistingFile (record.local_file))
        return record.local_file;

    // Another record may already have fetched the same content. Its file is then shared and noted
    // for this record too, with no request made.
    const auto shared = findLocalByBlob (record.blob_hash);
    if (isExistingFile (shared))
    {
        setLocalFile (record, shared);
        return shared;
    }

    const auto fileName = audioDownloadFileName (record);
    zb::net::ApiCall call;
    call.method = "POST";
    call.path = "/api/library/mint-url";
    auto* body = new juce::DynamicObject();
    body->setProperty ("blobHash", record.blob_hash);
    body->setProperty ("downloadFilename", fileName);
    call.body = juce::var (body);
    call.timeoutMs = 60000;
    const auto response = zb::net::callApi (auth, call, {}, cancel);
    // Parsed before the status is looked at, because a 429 answer explains itself in the body as
    // well.
    const auto answer = zb::net::parseForeignJson (response.body);
    const auto url = answer.getDynamicObject() != nullptr ? answer.getProperty ("url", {}).toString() : juce::String();

    if (response.status == 401)
    {
        error = "Sign in to download this audio.";
        return {};
    }
    if (response.status == 429)
    {
        // Both fields are joined, so "captcha" in either one, in any case, selects the short-wait
        // message; any other 429 is reported as the monthly limit.
        const auto why = answer.getProperty ("error", {}).toString() + answer.getProperty ("code", {}).toString();
        error = why.containsIgnoreCase ("captcha") ? juce::String ("Too many downloads in a row. Try again in a few minutes.") : monthlyLimitSentence();
        return {};
    }
    if (response.status >= 200 && response.status <= 299 && url.isNotEmpty())
    {
        const auto target = audioFolder().getChildFile (fileName);
        // On failure sizedDownload has already set error, and the index is left as it was.
        if (! sizedDownload (auth, url, target, {}, cancel, error))
            return {};
        // The file is what the caller asked for; an index that can't record it only means
        // the next download fetches it again.
        setLocalFile (record, target.getFullPathName());
        // The result is ignored on purpose: the call makes the WAV sibling now, while still on a
        // worker thread, and the caller gets the path of the downloaded file itself.
        dawFriendlyFile (target);
        return target.getFullPathName();
    }

    // Status 0 is taken as no answer from the server. A 2xx answer without a URL also ends here,
    // reported with its number.
    error = response.status == 0 ? juce::String ("Offline: this audio isn't on this computer yet.")
                                 : "Couldn't download (" + juce::String (response.status) + ").";
    return {};
}

} // namespace zbhost
