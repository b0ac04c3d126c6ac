#pragma once

#include <juce_core/juce_core.h>

namespace zbhost
{
/** One listed plug-in package. */
struct SyncEntry
{
    juce::String plugin_id, version, name, kind, hash, blobHash, id;
};

/** ".zembroline-sync.json" in the Plugins folder: {plugin id: {file, blob, version, name}}.
    Stored format: other processes read it; CR LF line ends. */
juce::File syncStateFileOf (const juce::File& pluginsFolder);

/** The state object; an empty object for a missing, unreadable or malformed file. */
juce::var readSyncState (const juce::File& pluginsFolder);

/** Writes the state through a hidden temporary file moved over the old one; false (and the
    old file kept) when that did not work. */
bool writeSyncState (const juce::File& pluginsFolder, const juce::var& state);

/** The package file a state entry names; empty for a name with a folder part, a drive, or a
    leading dot, so a stored entry never reaches outside the folder. */
juce::File syncStateFile (const juce::File& pluginsFolder, const juce::var& entry);

/** "Neon Keys (Lite)" 2.1-beta gives "neon-keys-lite-2.1.zb"; the plug-in id, cleaned, when the
    name keeps no ASCII letter or digit. */
juce::String pluginFileName (const SyncEntry& entry);

/** True for a name the sync may write into the Plugins folder: letters, digits, "_", "-", "."
    and blanks, not beginning with a dot, ending ".zb", not a Windows device name. */
bool isSafePackageFileName (const juce::String& name);

/** ".download-<id reduced to a-z 0-9 _>.part". */
juce::String temporaryDownloadName (const juce::String& pluginId);

/** The "zb_plugin" object of the item's metadata; void when any step is missing. */
juce::var itemMetadata (const juce::var& item);

} // namespace zbhost
