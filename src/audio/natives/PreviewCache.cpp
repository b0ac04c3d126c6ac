/*
 * Builds the cache file names for a remote preview from text the page supplies, so that the same
 * id, URL and extension lead back to the same files.
 */
#include "audio/natives/PreviewCache.h"

#include "bridge/core/DownloadExtension.h"

namespace zb
{
juce::String cleanPreviewExtension (const juce::String& ext)
{
    // Lower-casing comes first, or the filter would drop capitals: ".MP3" gives "mp3".
    return ext.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789").substring (0, 5);
}

PreviewCacheFiles previewCacheFiles (const juce::File& folder,
                                     const juce::String& id,
                                     const juce::String& url,
                                     const juce::String& kind,
                                     const juce::String& ext)
{
    auto extension = cleanPreviewExtension (ext);
    if (extension.isEmpty())
        extension = extensionForDownload (url, kind, "mp3");

    // A legal name holds no separator; with the digest after it even "." or ".." names a file
    // inside the folder.
    const auto safeId = juce::File::createLegalFileName (id).substring (0, 64);
    // Padding keeps the digest at 16 digits, so id "kick" gives "kick-", the 16 digits, then
    // ".mp3" or ".head.mp3".
    const auto digest = juce::String::toHexString (url.hashCode64()).paddedLeft ('0', 16);
    const auto stem = safeId.isEmpty() ? digest : safeId + "-" + digest;

    return { folder.getChildFile (stem + "." + extension), folder.getChildFile (stem + ".head." + extension) };
}
} // namespace zb
