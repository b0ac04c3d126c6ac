#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace zbhost
{
/** One package of the local plug-in library, as its manifest describes it. */
struct PluginEntry
{
    juce::File file;
    juce::String id;
    juce::String name; // the id when the manifest has no name
    juce::String version;
    juce::String category;
    juce::String description;
    bool instrument = false; // manifest "kind" is exactly "instrument"
};

/** The manifest of one package file, read without inflating any other entry and never more
    than a manifest may hold. False for an oversized, unreadable or malformed file. Any thread
    but the audio thread. */
bool readLibraryEntry (const juce::File& file, PluginEntry& entry);

/** The packages of one kind in the plug-in folder, the highest version of each id, sorted by
    name. Message thread; reads every package's manifest. */
std::vector<PluginEntry> scanLibrary (bool instrument);

/** The package a load request names: "<id>-<version>.zb" whatever its kind, else any
    version of that id and kind; an empty file when nothing fits. */
juce::File findLibraryPackage (bool instrument, const juce::String& pluginId, const juce::String& version);

/** The package with exactly this id and version wherever it lies in the plug-in folder (under
    "<id>-<version>.zb", or any other name such as the one the sync gives it), whatever its
    kind; an empty file when none. */
juce::File findPackageVersion (const juce::String& pluginId, const juce::String& version);

/** "1.10.0" gives 1, 10, 0; each piece is its leading decimal digits, 0 when it has none. */
std::vector<int> parseVersion (const juce::String& text);

/** Natural order of names ignoring case (runs of digits by value). */
bool compareEntryNames (const PluginEntry& a, const PluginEntry& b);

} // namespace zbhost
