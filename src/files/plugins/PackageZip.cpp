/*
 * Reads entries out of a package with a limit on how many bytes each may yield. readJson goes
 * through readText and that through readBytes, so the limit is enforced in one place, and a
 * failure on the way comes out as an empty or void value.
 */
#include "files/plugins/PackageZip.h"

#include "net/text/ForeignJson.h"
#include "net/text/ForeignText.h"

namespace zb
{
PackageZip::PackageZip (const juce::File& file)
{
    // For a missing file zip stays null, and the methods below answer as they would for an empty
    // archive.
    if (file.existsAsFile())
        zip = std::make_unique<juce::ZipFile> (file);
}

int PackageZip::getNumEntries() const
{
    return zip != nullptr ? zip->getNumEntries() : 0;
}

juce::String PackageZip::getEntryName (int index) const
{
    if (auto* entry = zip != nullptr ? zip->getEntry (index) : nullptr)
        return entry->filename;
    return {};
}

juce::MemoryBlock PackageZip::readBytes (int index) const
{
    if (zip == nullptr || index < 0 || index >= zip->getNumEntries())
        return {};
    // Turns down an entry that declares itself too big before anything is inflated.
    if (zip->getEntry (index)->uncompressedSize > maxEntryBytes)
        return {};

    std::unique_ptr<juce::InputStream> stream (zip->createStreamForEntry (index));
    if (stream == nullptr)
        return {};

    // The header's size is only a claim: count what actually comes out of the inflater.
    juce::MemoryBlock bytes;
    juce::MemoryOutputStream out (bytes, false);
    char buffer[65536];
    juce::int64 total = 0;
    for (;;)
    {
        const int n = stream->read (buffer, (int) sizeof (buffer));
        if (n <= 0)
            break;
        total += n;
        // The limit is passed by one buffer at most before this stops, and the part already read
        // is dropped, not returned cut short.
        if (total > maxEntryBytes)
            return {};
        out.write (buffer, (size_t) n);
    }
    // The stream grows the block ahead of its data; flush trims it to the bytes written.
    out.flush();
    return bytes;
}

juce::String PackageZip::readText (const juce::String& name) const
{
    if (zip == nullptr)
        return {};
    const int index = zip->getIndexOfFileName (name, false);
    if (index < 0)
        return {};
    return net::decodeForeignText (readBytes (index));
}

juce::var PackageZip::readJson (const juce::String& name) const
{
    const auto text = readText (name);
    if (text.isEmpty())
        return {};
    return net::parseForeignJson (text);
}
} // namespace zb
