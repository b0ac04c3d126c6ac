#pragma once

#include <juce_core/juce_core.h>

namespace zb
{
/** "local-" and 12 hexadecimal digits of a new random UUID. */
juce::String newLocalItemId();

/** The file's name without its last extension (the whole name when it has no dot). */
juce::String nameWithoutExtension (const juce::File& file);

/** Imports each path, in order, into the target folder and describes it to the page: a library
    item, {existingAssetId, path, name} for a file prepared earlier, or {error, name}. Folders,
    missing files and empty paths get no entry. Blocks on the disk: job threads. */
juce::var importFiles (const juce::StringArray& paths, const juce::File& targetFolder);
} // namespace zb
