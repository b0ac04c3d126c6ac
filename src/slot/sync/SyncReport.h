#pragma once

#include <juce_core/juce_core.h>

namespace zbhost
{
/** The result of one library sync; a plain value. */
struct SyncReport
{
    int added = 0; // packages downloaded for plug-in ids without a state entry
    int updated = 0; // packages downloaded for plug-in ids with one
    int removed = 0; // packages deleted because the listing no longer holds their id
    int unchanged = 0; // listed packages already present and current
    int failed = 0; // listed packages whose fetch, download, check or move failed
    bool signedOut = false; // the listing was refused while nobody was signed in
    juce::String error; // one sentence when the plug-in sync stopped early
    juce::String audioLine; // the audio index sync's sentence; empty when it succeeded

    /** The report's sentence for the user ("My plugins: 2 new, 1 removed.", ...). */
    juce::String summary() const;
};

} // namespace zbhost
