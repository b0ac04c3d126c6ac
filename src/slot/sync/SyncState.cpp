/*
 * Stores the sync's record as a JSON file in the Plugins folder and turns names and ids from
 * outside into file names for that folder. Reading gives back an object whatever is on disk, and
 * writing replaces the file in one move, so a failed write leaves the former record in place. The
 * naming functions work on strings alone: one builds a package name, one checks a name, and one
 * forms the name of a partial download. Nothing is cached between calls, so the file on disk is
 * the sole shared state.
 */
#include "slot/sync/SyncState.h"

#include "slot/index/LibraryItemMapping.h"

#include "net/text/ForeignJson.h"
#include "net/text/ForeignText.h"

namespace zbhost
{
namespace
{
    constexpr int maxSlugLength = 60;
    constexpr int stateBufferBytes = 16384;

    juce::String withCrLf (const juce::String& text)
    {
        juce::String out;
        out.preallocateBytes (text.getNumBytesAsUTF8() + 256);
        juce::juce_wchar previous = 0;
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            // A line feed that already follows a CR gets no second one: "a\nb\r\n" becomes
            // "a\r\nb\r\n", and text already in CR LF form passes unchanged.
            if (*p == '\n' && previous != '\r')
                out << '\r';
            out << juce::String::charToString (*p);
            previous = *p;
        }
        return out;
    }

    bool isDeviceName (const juce::String& stem)
    {
        static const juce::StringArray reserved { "con", "prn", "aux", "nul", "com1", "com2", "com3", "com4", "com5", "com6", "com7", "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9" };
        // Windows reads a device name with an extension as the device itself, so the part before
        // the first dot decides: "Con.1.zb" matches, "con-1.zb" does not.
        return reserved.contains (stem.upToFirstOccurrenceOf (".", false, false).trim(), true);
    }
} // namespace

juce::File syncStateFileOf (const juce::File& pluginsFolder)
{
    return pluginsFolder.getChildFile (".zembroline-sync.json");
}

juce::var readSyncState (const juce::File& pluginsFolder)
{
    juce::MemoryBlock bytes;
    syncStateFileOf (pluginsFolder).loadFileAsData (bytes);
    auto state = zb::net::parseForeignJson (zb::net::decodeForeignText (bytes));
    // Valid JSON of another kind, such as an array, is replaced too, so the result can take
    // properties without a check.
    return state.getDynamicObject() != nullptr ? state : juce::var (new juce::DynamicObject());
}

bool writeSyncState (const juce::File& pluginsFolder, const juce::var& state)
{
    const auto target = syncStateFileOf (pluginsFolder);
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        // This scope closes the stream before the move below, because Windows does not replace a
        // file from one that is still open.
        juce::FileOutputStream out (temporary.getFile(), stateBufferBytes);
        if (! out.openedOk() || ! out.writeText (withCrLf (juce::JSON::toString (state, false)), false, false, nullptr))
            return false;
        // Text can still sit in the stream's buffer after writeText succeeds, so a full disk may
        // show only in the status after this flush.
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

juce::File syncStateFile (const juce::File& pluginsFolder, const juce::var& entry)
{
    const auto name = entry.getDynamicObject() != nullptr ? entry.getProperty ("file", {}).toString() : juce::String();
    if (name.isEmpty() || name.containsAnyOf ("/\\:") || name.startsWithChar ('.'))
        return {};
    return pluginsFolder.getChildFile (name);
}

juce::String pluginFileName (const SyncEntry& entry)
{
    juce::String slug;
    bool lastWasDash = false;
    const auto lower = entry.name.toLowerCase();
    for (auto p = lower.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        {
            slug << juce::String::charToString (c);
            lastWasDash = false;
        }
        else if (slug.isNotEmpty() && ! lastWasDash)
        {
            slug << "-";
            lastWasDash = true;
        }
    }
    // A run of other characters gives one dash, also at the end: "Neon Keys (Lite)" stands at
    // "neon-keys-lite-" here and loses the last dash.
    while (slug.endsWithChar ('-'))
        slug = slug.dropLastCharacters (1);
    slug = slug.substring (0, maxSlugLength);
    // The id comes from the service as it stands; only its file-safe characters make a name.
    if (slug.isEmpty())
        slug = entry.plugin_id.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-");
    const auto version = entry.version.retainCharacters ("0123456789.");
    auto name = slug + (version.isNotEmpty() ? "-" + version : juce::String()) + ".zb";
    // A plug-in called "Con" without a version gives "con.zb", which becomes "con file.zb"; with
    // version 1.0 the name "con-1.0.zb" needs no change.
    if (isDeviceName (name))
        name = name.upToFirstOccurrenceOf (".", false, false) + " file" + name.fromFirstOccurrenceOf (".", true, false);
    return name;
}

bool isSafePackageFileName (const juce::String& name)
{
    return name.endsWith (".zb") && name.length() > 3 && ! name.startsWithChar ('.') && ! isDeviceName (name)
           && name.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-. ");
}

juce::String temporaryDownloadName (const juce::String& pluginId)
{
    // The leading dot means that syncStateFile and isSafePackageFileName both refuse this name, so
    // a partial download can't pass for a package.
    return ".download-" + pluginId.retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789_") + ".part";
}

juce::var itemMetadata (const juce::var& item)
{
    const auto meta = itemMetadataObject (item);
    const auto plugin = meta.getDynamicObject() != nullptr ? meta.getProperty ("zb_plugin", {}) : juce::var();
    return plugin.getDynamicObject() != nullptr ? plugin : juce::var();
}

} // namespace zbhost
