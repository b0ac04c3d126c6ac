/*
 * Turns the files of a package into the JSON values the face works with: manifest, layout, and a
 * skin with its stylesheet and assets inlined. The readers share parseEntry, which answers void
 * for a missing and for a malformed entry alike, so a broken file is treated as an absent one.
 * They keep no state and depend only on the map passed in.
 */
#include "slot/host/PackageUi.h"

#include "net/text/ForeignJson.h"
#include "net/text/ForeignText.h"
#include "package/UiAssets.h"

namespace zbhost
{
namespace
{
    // The pointer refers into the map and is good only as long as the map and that entry remain.
    const std::vector<unsigned char>* find (const zb::PackageFiles& files, const char* name)
    {
        auto it = files.find (name);
        return it == files.end() ? nullptr : &it->second;
    }

    // Package bytes come from anywhere: they become text only through the decoder.
    juce::String textOf (const std::vector<unsigned char>& bytes)
    {
        return zb::net::decodeForeignText (bytes.data(), bytes.size());
    }

    juce::var parseEntry (const zb::PackageFiles& files, const char* name)
    {
        const auto* bytes = find (files, name);
        if (bytes == nullptr)
            return {};
        juce::var parsed;
        if (zb::net::parseForeignJson (textOf (*bytes), parsed).failed())
            return {};
        return parsed;
    }

} // namespace

juce::String readManifestName (const zb::PackageFiles& files)
{
    // Asking a void value for a property gives the default, so a missing manifest needs no check
    // of its own.
    return parseEntry (files, "manifest.json").getProperty ("name", {}).toString();
}

juce::var readPackageManifest (const zb::PackageFiles& files)
{
    return parseEntry (files, "manifest.json");
}

juce::var readPackageLayout (const zb::PackageFiles& files)
{
    auto layout = parseEntry (files, "ui/layout.json");
    // An array or a plain value at the root has no dynamic object and is returned as void.
    return layout.getDynamicObject() != nullptr ? layout : juce::var();
}

juce::var readPackageSkin (const zb::PackageFiles& files)
{
    const auto json = parseEntry (files, "ui/skin.json");
    // JUCE counts arrays as objects too; only a JSON object is a skin.
    if (json.getDynamicObject() == nullptr)
        return {};

    auto* skin = new juce::DynamicObject();
    juce::var result (skin);
    skin->setProperty ("json", json);

    // The skin names its stylesheet relative to "ui/": "theme.css" is looked up as "ui/theme.css".
    // If that entry is missing, the property is left unset and the skin is still returned.
    const auto css = json.getProperty ("css", {});
    if (css.isString() && css.toString().isNotEmpty())
        if (const auto* sheet = find (files, ("ui/" + css.toString()).toRawUTF8()))
            skin->setProperty ("css", textOf (*sheet));

    auto* assets = new juce::DynamicObject();
    skin->setProperty ("assets", juce::var (assets));
    for (const auto& [name, bytes] : files)
    {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        if (name.rfind ("ui/", 0) != 0)
            continue;
        const auto entry = zb::net::decodeForeignText (name.data(), name.size());
        // "ui/Knob.PNG" has the extension "png" and is stored under "Knob.PNG", keeping its case.
        // Entries whose extension has no known type are left out.
        const int dot = entry.lastIndexOfChar ('.');
        const auto extension = (dot < 0 ? entry : entry.substring (dot + 1)).toLowerCase();
        if (const char* mime = zb::uiAssetMimeType (extension.toStdString()))
            assets->setProperty (entry.substring (3), juce::String ("data:") + mime + ";base64," + juce::Base64::toBase64 (bytes.data(), bytes.size()));
    }
    return result;
}

} // namespace zbhost
