/*
 * Keeps response bodies under random ids until they are taken once or expire. Both operations hold
 * the same lock, and expiry runs only when a new body is put.
 */
#include "bridge/api/BodyStore.h"

namespace zb
{
BodyStore::BodyStore (Clock clock)
    : now (std::move (clock))
{
}

BodyStore& BodyStore::instance()
{
    static BodyStore store ([]
                            { return juce::Time::currentTimeMillis(); });
    return store;
}

juce::String BodyStore::putBody (const juce::String& body)
{
    const juce::ScopedLock sl (lock);
    const auto time = now();

    // erase returns the following entry, so the loop never steps from a removed one. An entry
    // exactly maxAgeMs old stays.
    for (auto it = entries.begin(); it != entries.end();)
        it = time - it->second.storedAt > maxAgeMs ? entries.erase (it) : std::next (it);

    auto id = juce::Uuid().toString();
    entries[id] = Entry { body, time };
    return id;
}

std::optional<juce::String> BodyStore::takeBody (const juce::String& id)
{
    const juce::ScopedLock sl (lock);
    const auto found = entries.find (id);
    if (found == entries.end())
        return std::nullopt;

    auto body = std::move (found->second.body);
    // Removed under the same lock as the lookup, so a second take of this id finds nothing.
    entries.erase (found);
    return body;
}
} // namespace zb
