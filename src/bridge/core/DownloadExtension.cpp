/*
 * Chooses the extension in a fixed order: the URL's own, then the kind's, then the fallback.
 */
#include "bridge/core/DownloadExtension.h"

namespace zb
{
namespace
{
    bool isPlainExtension (const juce::String& text)
    {
        // Upper-case letters fail, so text has to be lower-cased before the test if case should
        // not matter.
        return text.length() >= 1 && text.length() <= 5 && text.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789");
    }
} // namespace

juce::String extensionForDownload (const juce::String& url, const juce::String& kind, const juce::String& fallback)
{
    // Query and fragment go first, so "/a/Take.WAV?v=1.2#t" gives "wav" and not something from the
    // query.
    const auto address = juce::URL (url).withParameters ({}).toString (false).upToFirstOccurrenceOf ("#", false, false);
    const auto segment = address.fromLastOccurrenceOf ("/", false, false);
    const auto candidate = segment.fromLastOccurrenceOf (".", false, false).toLowerCase();

    if (isPlainExtension (candidate))
        return candidate;

    if (kind == "midi")
        return "mid";
    if (kind == "video")
        return "mp4";
    if (kind == "image")
        return "png";
    // A fallback such as "md" is kept, while "text", which merely repeats the kind, becomes "txt".
    if (kind == "text")
        return isPlainExtension (fallback) && fallback != "text" ? fallback : juce::String ("txt");

    return fallback.isNotEmpty() ? fallback.toLowerCase() : juce::String ("mp3");
}
} // namespace zb
