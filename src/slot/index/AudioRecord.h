#pragma once

#include <juce_core/juce_core.h>

namespace zbhost
{
/** One row of the local audio index, in the table's column order. Texts are never null; a
    new record has every text empty and both numbers 0. */
struct AudioRecord
{
    juce::String id, title, prompt, kind, source;
    double bpm = 0.0;
    juce::String musical_key;
    int duration_ms = 0;
    juce::String tags, blob_hash, mime, created;
    juce::String local_file; // an absolute path, or empty when not downloaded

    /** "Song · 120 BPM · C minor · 2:05": only the parts that apply; empty when none does. */
    juce::String detailLine() const;
};

/** The search expression of a user's text: each blank- or tab-separated token, reduced to
    letters, digits and "#'-", as a quoted prefix phrase; empty when no token keeps anything.
    A double quote typed by the user never reaches the expression. */
juce::String ftsQuery (const juce::String& text);

} // namespace zbhost
