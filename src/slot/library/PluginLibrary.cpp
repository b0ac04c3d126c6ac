/*
 * Finds plug-in packages by reading the manifest inside the "*.zb" archives of the plug-in folder.
 * No list is kept between calls: scans and lookups read the folder afresh. readLibraryEntry turns
 * a manifest into a PluginEntry, and scanLibrary reduces those to the newest of each id. The two
 * lookups try the file name first, which opens no archive, and read manifests only when no name
 * fits.
 */
#include "slot/library/PluginLibrary.h"

#include "net/text/ForeignJson.h"
#include "net/text/ForeignText.h"

#include "slot/library/LibraryFolders.h"

#include <algorithm>
#include <map>

namespace zbhost
{
namespace
{
    // A stray large file must not stall the list.
    constexpr juce::int64 maxPackageFileBytes = 0x4000000;

    // The package reader refuses a JSON entry past this size, so no valid manifest is longer.
    constexpr juce::int64 maxManifestBytes = 262144;

    // Subfolders are not searched, and the files come in no promised order, so callers must not
    // rely on one.
    juce::Array<juce::File> packageFiles()
    {
        return pluginsFolder().findChildFiles (juce::File::findFiles, false, "*.zb");
    }

    bool versionIsGreater (const juce::String& candidate, const juce::String& stored)
    {
        // Vectors compare piece by piece as numbers, so 1.10.0 beats 1.9.3. When one is the start
        // of the other the longer is greater: 1.2.0 counts as newer than 1.2.
        return parseVersion (candidate) > parseVersion (stored);
    }
} // namespace

bool readLibraryEntry (const juce::File& file, PluginEntry& entry)
{
    if (! file.existsAsFile() || file.getSize() > maxPackageFileBytes)
        return false;

    // Only the central directory and the one entry are read; the recorded size is checked
    // first and the inflated stream is never read past the limit, whatever the record says.
    juce::ZipFile zip (file);
    const int index = zip.getIndexOfFileName ("manifest.json");
    const auto* record = index >= 0 ? zip.getEntry (index) : nullptr;
    if (record == nullptr || record->isSymbolicLink || record->uncompressedSize > maxManifestBytes)
        return false;

    std::unique_ptr<juce::InputStream> stream (zip.createStreamForEntry (index));
    if (stream == nullptr)
        return false;
    juce::MemoryBlock bytes;
    // Asking for one byte past the limit makes an overlong stream show itself as 262145 bytes and
    // be refused, instead of being cut short and parsed as if whole.
    stream->readIntoMemoryBlock (bytes, maxManifestBytes + 1);
    if ((juce::int64) bytes.getSize() > maxManifestBytes)
        return false;

    juce::var manifest;
    if (zb::net::parseForeignJson (zb::net::decodeForeignText (bytes), manifest).failed()
        || manifest.getDynamicObject() == nullptr)
        return false;

    // The entry is written only from here on, so a refused file leaves it untouched. A manifest
    // without an id still succeeds with an empty one; scanLibrary drops such entries.
    entry.file = file;
    entry.id = manifest.getProperty ("id", {}).toString();
    entry.name = manifest.getProperty ("name", {}).toString();
    entry.version = manifest.getProperty ("version", {}).toString();
    entry.category = manifest.getProperty ("category", {}).toString();
    entry.description = manifest.getProperty ("description", {}).toString();
    entry.instrument = manifest.getProperty ("kind", {}).toString() == "instrument";
    if (entry.name.isEmpty())
        entry.name = entry.id;
    return true;
}

std::vector<int> parseVersion (const juce::String& text)
{
    // An empty text gives no pieces and so ranks below even "0". "1.4b2" gives 1, 4.
    std::vector<int> pieces;
    if (text.isEmpty())
        return pieces;
    for (const auto& piece : juce::StringArray::fromTokens (text, ".", {}))
        pieces.push_back (piece.initialSectionContainingOnly ("0123456789").getIntValue());
    return pieces;
}

bool compareEntryNames (const PluginEntry& a, const PluginEntry& b)
{
    return a.name.compareNatural (b.name, false) < 0;
}

std::vector<PluginEntry> scanLibrary (bool instrument)
{
    std::map<juce::String, PluginEntry> newest;
    for (const auto& file : packageFiles())
    {
        PluginEntry entry;
        if (! readLibraryEntry (file, entry) || entry.id.isEmpty() || entry.instrument != instrument)
            continue;
        auto found = newest.find (entry.id);
        // Only a strictly greater version replaces the stored entry, so of two files with equal
        // versions the one listed first stays.
        if (found == newest.end())
            newest.emplace (entry.id, entry);
        else if (versionIsGreater (entry.version, found->second.version))
            found->second = entry;
    }

    std::vector<PluginEntry> list;
    for (auto& [id, entry] : newest)
        list.push_back (std::move (entry));
    // The map yields entries in id order and a stable sort keeps it among equal names, so plug-ins
    // that share a name do not swap places between scans.
    std::stable_sort (list.begin(), list.end(), compareEntryNames);
    return list;
}

juce::File findLibraryPackage (bool instrument, const juce::String& pluginId, const juce::String& version)
{
    const auto wanted = pluginId + "-" + version;
    for (const auto& file : packageFiles())
        if (file.getFileNameWithoutExtension() == wanted)
            return file;

    juce::File found;
    // The scan holds one entry per id, so at most one fits: the highest version, which need not be
    // the version asked for.
    for (const auto& entry : scanLibrary (instrument))
        if (entry.id == pluginId)
            found = entry.file;
    return found;
}

juce::File findPackageVersion (const juce::String& pluginId, const juce::String& version)
{
    const auto files = packageFiles();
    const auto wanted = pluginId + "-" + version;
    for (const auto& file : files)
        if (file.getFileNameWithoutExtension() == wanted)
            return file;

    for (const auto& file : files)
    {
        PluginEntry entry;
        // Versions are compared as text here: "1.02" does not match "1.2", although parseVersion
        // gives 1, 2 for both.
        if (readLibraryEntry (file, entry) && entry.id == pluginId && entry.version == version)
            return file;
    }
    return {};
}

} // namespace zbhost
