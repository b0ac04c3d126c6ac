/*
 * Picks the one sentence shown to the user: being signed out comes first, then an error, and only
 * then the counts.
 */
#include "slot/sync/SyncReport.h"

namespace zbhost
{
juce::String SyncReport::summary() const
{
    if (signedOut)
        return "Sign in to get the plugins you build on Zembroline.";
    if (error.isNotEmpty())
        return error;

    juce::StringArray parts;
    const std::pair<int, const char*> counts[] = { { added, " new" }, { updated, " updated" }, { removed, " removed" }, { failed, " couldn't download" } };
    // Zero counts are left out: 3 updated and 1 failed give "My plugins: 3 updated, 1 couldn't
    // download."
    for (const auto& [count, word] : counts)
        if (count > 0)
            parts.add (juce::String (count) + word);
    if (parts.isEmpty())
        return "Your plugins are up to date.";
    return "My plugins: " + parts.joinIntoString (", ") + ".";
}

} // namespace zbhost
