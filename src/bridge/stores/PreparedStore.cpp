/*
 * Holds a map from file path to asset id, filled once from the JSON file and written back by each
 * put. The map is read and changed under the lock, but the file is written after its release, so a
 * slow disk doesn't hold up lookups. The ticket taken with each snapshot keeps the writes in
 * order.
 */
#include "bridge/stores/PreparedStore.h"

#include "bridge/folders/AppFolders.h"

namespace zb
{
PreparedStore::PreparedStore (const juce::File& file)
    : writer (file)
{
    const auto stored = readJsonFile (file);
    if (auto* object = stored.getDynamicObject())
        for (const auto& property : object->getProperties())
            map[property.name.toString()] = property.value.toString();
}

PreparedStore& PreparedStore::instance()
{
    static PreparedStore store (appFolder().getChildFile ("prepared.json"));
    return store;
}

juce::String PreparedStore::get (const juce::String& fullPath) const
{
    const juce::ScopedLock sl (lock);
    const auto found = map.find (fullPath);
    return found != map.end() ? found->second : juce::String();
}

void PreparedStore::put (const juce::String& fullPath, const juce::String& assetId)
{
    {
        const juce::ScopedLock sl (lock);
        map[fullPath] = assetId;
    }
    save();
}

void PreparedStore::save()
{
    auto* object = new juce::DynamicObject();
    juce::var snapshot (object);
    std::uint64_t ticket = 0;
    {
        const juce::ScopedLock sl (lock);
        // Filters the snapshot, not the map: a file that is missing now and back later is saved
        // again then.
        for (const auto& [path, assetId] : map)
            if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile())
                object->setProperty (path, assetId);

        ticket = writer.nextTicket();
    }
    writer.write (ticket, snapshot);
}
} // namespace zb
