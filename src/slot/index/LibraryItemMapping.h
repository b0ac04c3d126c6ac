#pragma once

#include "slot/index/AudioRecord.h"

namespace zbhost
{
/** Fills the record from one listed library item; false when the item is not audio or lacks
    an id or a blob hash (it is then neither stored nor counted as seen). */
bool mapLibraryItem (const juce::var& item, AudioRecord& record);

/** The display kind ("Speech", "Stem", "SFX", "Song", "Upload", the cleaned text, "Audio") of
    the primary kind text, or of the fallback when the primary is empty. */
juce::String audioKindLabel (const juce::String& primary, const juce::String& fallback);

/** The item's metadata: "metadataJson" parsed when it is a string (void when that fails). */
juce::var itemMetadataObject (const juce::var& item);

/** A member as text: missing, void and undefined read as empty. */
juce::String memberText (const juce::var& object, const char* name);

} // namespace zbhost
