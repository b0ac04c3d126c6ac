#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <optional>

namespace zb
{
/** Response bodies too large for the native-call channel, kept until the page fetches them
    once. Entries older than 60 s are dropped whenever a new body is put (there is no timer).
    Any thread. */
class BodyStore
{
public:
    /** Wall-clock milliseconds; tests pass their own clock. */
    using Clock = std::function<juce::int64()>;

    explicit BodyStore (Clock clock);

    /** The process-wide store on the system clock. */
    static BodyStore& instance();

    /** Stores the body under a new id of 32 lower-case hex digits and returns the id. */
    juce::String putBody (const juce::String& body);

    /** The body stored under the id, removed; nothing when there is none. */
    std::optional<juce::String> takeBody (const juce::String& id);

    /** The process-wide store's put and take. */
    static juce::String put (const juce::String& body) { return instance().putBody (body); }
    static std::optional<juce::String> take (const juce::String& id) { return instance().takeBody (id); }

    static constexpr juce::int64 maxAgeMs = 60000;

private:
    struct Entry
    {
        juce::String body;
        juce::int64 storedAt;
    };

    Clock now;
    juce::CriticalSection lock;
    std::map<juce::String, Entry> entries;
};
} // namespace zb
