/*
 * Holds one settings object in memory, loaded once from the JSON file, and writes a deep copy of
 * it after a change. The copy and its ticket are taken under the lock, and the file is written
 * after its release. The two functions at the end serve the page: one hands out a copy, the other
 * filters the page's changes before merging them.
 */
#include "bridge/stores/SettingsStore.h"

#include "bridge/folders/AppFolders.h"

namespace zb
{
SettingsStore::SettingsStore (const juce::File& file)
    : writer (file)
{
    const auto stored = readJsonFile (file);
    // The counted pointer keeps the parsed object alive after stored is destroyed. An array or a
    // scalar in the file counts as malformed.
    if (auto* object = stored.getDynamicObject())
        settings = object;
    else
        settings = new juce::DynamicObject();
}

SettingsStore& SettingsStore::instance()
{
    static SettingsStore store (appFolder().getChildFile ("settings.json"));
    return store;
}

juce::var SettingsStore::get (const juce::Identifier& key, const juce::var& defaultValue) const
{
    const juce::ScopedLock sl (lock);
    // Presence decides, not the value: a key stored as null gives null, not the default.
    if (settings->hasProperty (key))
        return settings->getProperty (key);

    return defaultValue;
}

juce::String SettingsStore::getString (const juce::Identifier& key, const juce::String& defaultValue) const
{
    const juce::ScopedLock sl (lock);
    if (settings->hasProperty (key))
        return settings->getProperty (key).toString();

    return defaultValue;
}

void SettingsStore::set (const juce::Identifier& key, const juce::var& value)
{
    {
        const juce::ScopedLock sl (lock);
        settings->setProperty (key, value);
    }
    save();
}

void SettingsStore::merge (const juce::var& patch)
{
    auto* object = patch.getDynamicObject();
    if (object == nullptr)
        return;

    {
        const juce::ScopedLock sl (lock);
        // The merge is shallow: a nested object in the patch replaces the stored one whole.
        for (const auto& property : object->getProperties())
            settings->setProperty (property.name, property.value);
    }
    save();
}

juce::var SettingsStore::snapshot() const
{
    const juce::ScopedLock sl (lock);
    return juce::var (settings->clone().get());
}

void SettingsStore::save()
{
    juce::var copy;
    std::uint64_t ticket = 0;
    {
        const juce::ScopedLock sl (lock);
        copy = juce::var (settings->clone().get());
        ticket = writer.nextTicket();
    }
    writer.write (ticket, copy);
}

juce::var settingsGet (SettingsStore& store)
{
    return store.snapshot();
}

juce::var settingsSet (SettingsStore& store, const juce::var& changes)
{
    // The drag-out folder is deliberately not here: only its chooser may set it.
    static const juce::StringArray pageKeys { "uiScale", "dragOutFormat", "previewOutput", "coachSeen", "cacheCapGB", "mode" };

    // An empty object rather than a void var, because merge returns without saving for anything
    // but an object.
    auto* patch = new juce::DynamicObject();
    juce::var patchVar (patch);

    // Keys match case-sensitively, so "uiscale" is dropped.
    if (auto* object = changes.getDynamicObject())
        for (const auto& property : object->getProperties())
            if (pageKeys.contains (property.name.toString(), false) && ! property.value.isObject() && ! property.value.isArray())
                patch->setProperty (property.name, property.value);

    // Saved even when nothing changed, so a malformed file is replaced by a good one.
    store.merge (patchVar);
    return store.snapshot();
}
} // namespace zb
