/*
 * Turns an index row into its one-line description, and a user's typed text into a full-text
 * search expression, without touching the database.
 */
#include "slot/index/AudioRecord.h"

#include <cmath>

namespace zbhost
{
juce::String AudioRecord::detailLine() const
{
    juce::StringArray parts;
    if (kind.isNotEmpty())
        parts.add (kind);
    if (bpm > 0.0)
        parts.add (juce::String ((juce::int64) std::nearbyint (bpm)) + " BPM"); // halves to even
    if (musical_key.isNotEmpty())
        parts.add (musical_key);
    if (duration_ms > 0)
    {
        // Part seconds are cut, not rounded: 125999 ms gives 2 minutes and 125 - 120 = 5 seconds,
        // shown as 2:05.
        const int minutes = duration_ms / 60000;
        const int seconds = duration_ms / 1000 - minutes * 60;
        parts.add (juce::String (minutes) + ":" + juce::String (seconds).paddedLeft ('0', 2));
    }
    return parts.joinIntoString (juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")));
}

juce::String ftsQuery (const juce::String& text)
{
    static const juce::String allowed ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789#'-");
    juce::StringArray phrases;
    for (const auto& token : juce::StringArray::fromTokens (text, " \t", {}))
    {
        // The filter runs before the quotes are added, so they stay paired: fat "kick gives "fat"*
        // "kick"*.
        const auto kept = token.retainCharacters (allowed);
        if (kept.isNotEmpty())
            phrases.add ("\"" + kept + "\"*");
    }
    return phrases.joinIntoString (" ");
}

} // namespace zbhost
