/*
 * Turns the plug-in packages of a library folder into records the page can draw, and passes load
 * requests on to a slot. listLocalPlugins walks the folder and calls readLocalPlugin for new or
 * changed files; that opens the package once and collects manifest facts, presets, layout and skin
 * from it. The records live in a static map without a lock, so listings must not run on two
 * threads at once.
 */
#include "files/plugins/LocalPlugins.h"

#include "bridge/core/Results.h"
#include "files/plugins/PackageZip.h"
#include "net/SlotBus/SlotList.h"
#include "package/UiAssets.h"

#include <map>

namespace zb
{
namespace
{
    juce::var property (const juce::var& object, const char* name)
    {
        return object.getProperty (name, juce::var());
    }

    juce::var readSkin (const PackageZip& zip, const juce::var& skinJson)
    {
        auto skin = makeObject ({ { "json", skinJson } });
        const auto css = skinJson.getProperty ("css", juce::var()).toString();
        // The name in the skin is relative to "ui/", so "theme.css" is read from "ui/theme.css".
        if (css.isNotEmpty())
            skin.getDynamicObject()->setProperty ("css", zip.readText ("ui/" + css));

        // Held by a plain pointer until the juce::var below takes it over; from then on reference
        // counting frees it.
        auto* assets = new juce::DynamicObject();
        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            const auto name = zip.getEntryName (i);
            if (! name.startsWith ("ui/"))
                continue;

            // "ui/img/Logo.PNG" is looked up as "png". A name without a dot is looked up whole.
            const int dot = name.lastIndexOfChar ('.');
            const auto extension = (dot < 0 ? name : name.substring (dot + 1)).toLowerCase();
            const char* type = zb::uiAssetMimeType (extension.toStdString());
            if (type == nullptr)
                continue;

            const auto bytes = zip.readBytes (i);
            // The key drops the three characters of "ui/", so "ui/img/a.png" is stored under
            // "img/a.png". An entry too big to read keeps its key, with nothing after the comma.
            assets->setProperty (name.substring (3), juce::String ("data:") + type + ";base64," + juce::Base64::toBase64 (bytes.getData(), bytes.getSize()));
        }
        skin.getDynamicObject()->setProperty ("assets", juce::var (assets));
        return skin;
    }

    struct CacheEntry
    {
        juce::int64 modified = 0;
        juce::var record;
    };
} // namespace

juce::File libraryFolder()
{
    const auto dir = juce::SystemStats::getEnvironmentVariable ("ZB_LIBRARY_DIR", {});
    // A relative path is passed over like an unset variable, because juce::File needs an absolute
    // one.
    if (dir.isNotEmpty() && juce::File::isAbsolutePath (dir))
        return juce::File (dir).getChildFile ("Plugins");
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Zembroline").getChildFile ("Plugins");
}

juce::var readLocalPlugin (const juce::File& package)
{
    const PackageZip zip (package);
    const auto manifest = zip.readJson ("manifest.json");
    if (! manifest.isObject())
        return {};

    // Only the manifest itself is required: property gives void for a field it lacks, so a package
    // without a description still gets a record.
    auto record = makeObject ({ { "id", property (manifest, "id") },
                                { "version", property (manifest, "version") },
                                { "name", property (manifest, "name") },
                                { "kind", property (manifest, "kind") },
                                { "description", property (manifest, "description") },
                                { "parameters", property (manifest, "parameters") } });
    auto* object = record.getDynamicObject();

    juce::Array<juce::var> presets;
    // Presets keep the order of the archive's entries. One that doesn't parse to an object is left
    // out and doesn't fail the package.
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto name = zip.getEntryName (i);
        if (! name.startsWith ("presets/") || ! name.endsWith (".json"))
            continue;
        const auto preset = zip.readJson (name);
        if (preset.isObject())
            presets.add (makeObject ({ { "id", property (preset, "id") }, { "name", property (preset, "name") }, { "values", property (preset, "values") } }));
    }
    object->setProperty ("presets", presets);

    const auto layout = zip.readJson ("ui/layout.json");
    if (layout.isObject())
        object->setProperty ("layout", layout);

    const auto skin = zip.readJson ("ui/skin.json");
    if (skin.isObject())
        object->setProperty ("skin", readSkin (zip, skin));

    return record;
}

juce::var listLocalPlugins()
{
    static std::map<juce::String, CacheEntry> cache;

    juce::Array<juce::var> list;
    const auto folder = libraryFolder();
    if (! folder.isDirectory())
        return list;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.zb", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        const auto modified = file.getLastModificationTime().toMilliseconds();
        // A file seen for the first time gets a new entry with modified 0, which differs from its
        // real time and so leads to the first read.
        auto& cached = cache[file.getFullPathName()];
        if (cached.modified != modified)
        {
            cached.modified = modified;
            cached.record = readLocalPlugin (file);
        }
        // The void record of an unreadable package is cached as well, so a broken file is not
        // listed and not opened again until its modification time changes.
        if (! cached.record.isVoid())
            list.add (cached.record);
    }
    return list;
}

juce::var loadIntoSlot (const juce::String& slotId, const juce::var& plugin)
{
    const auto req = slots::requestLoad (slotId, plugin);
    if (req.isEmpty())
        return errorResult ("That plugin slot is gone");
    return makeObject ({ { "ok", true }, { "req", req } });
}
} // namespace zb
