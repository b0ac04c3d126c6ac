#pragma once

// Listed plug-in packages of the stand-in library for the sync tests.

#include "slot/tests/support/LibraryFixtures.h"
#include "slot/tests/support/SlotFixtures.h"

namespace slottest
{
/** A package whose manifest has this id (and nothing else changed). */
inline juce::MemoryBlock packageWithId (const std::string& id, const std::string& version = "1.0.0")
{
    auto p = rt::synth();
    p.manifest["id"] = id;
    p.manifest["version"] = version;
    return slottest::zipOf (p);
}

/** A listed plug-in item and its blob. */
struct Listed
{
    juce::String pluginId, version, name, blob;
    juce::MemoryBlock bytes;
    juce::String created = "2026-01-01T00:00:00Z";

    juce::var item() const
    {
        auto meta = object ({ { "zb_plugin", object ({ { "plugin_id", pluginId }, { "version", version }, { "name", name }, { "kind", "instrument" } }) } });
        return object ({ { "id", "item-" + blob }, { "createdAt", created }, { "mimeType", "application/zip" }, { "blobHash", blob }, { "tags", slottest::array ({ "zb_plugin" }) }, { "metadataJson", juce::JSON::toString (meta) } });
    }
};

/** Sets the stand-in's library to these plug-ins and their blobs. */
inline void listPlugins (const std::vector<Listed>& listed)
{
    juce::Array<juce::var> items;
    auto* blobs = new juce::DynamicObject();
    for (auto& l : listed)
    {
        items.add (l.item());
        blobs->setProperty (l.blob, juce::Base64::toBase64 (l.bytes.getData(), l.bytes.getSize()));
    }
    setLibrary (object ({ { "items", items }, { "blobs", juce::var (blobs) } }));
}

} // namespace slottest
