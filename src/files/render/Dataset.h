#pragma once

#include <juce_core/juce_core.h>

namespace zb
{
/** The model name as it names the archive and its folder: legal as a file name, blanks as
    "_"; "model" when nothing of it is left or it is only dots (it must never name a parent). */
juce::String datasetModelName (const juce::String& modelName);

/** The split length in seconds: 10 when missing, else held between 4 and 30. */
double datasetSplitSeconds (const juce::var& value);

/** Decodes each recording at 48000 Hz, mixes it to mono, cuts it into splits of the length
    (tails under a second dropped, near-silent splits left out) and packs them as 16-bit WAVs
    into "<model>-dataset.zip" (a free sibling when taken) in the folder. Answers
    {ok: true, path, item, splits} or {ok: false, error}. The archive appears only once
    complete. Job threads. */
juce::var buildDataset (const juce::Array<juce::File>& recordings, const juce::String& modelName, double splitSeconds, const juce::File& folder);
} // namespace zb
