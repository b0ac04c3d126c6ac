#pragma once

#include "bridge/stores/JsonFile.h"

#include <map>

namespace zb
{
/** Which asset each file prepared for drag-out came from, kept in "prepared.json" of the
    application folder: one property per file, named by the file's full path, whose value is
    the asset id (a stored format: keep it stable). Any thread; saves from several job threads
    never let an older snapshot replace a newer one. */
class PreparedStore
{
public:
    /** Reads the file once; a missing or malformed file starts empty. */
    explicit PreparedStore (const juce::File& file);

    /** The process-wide store on "prepared.json" of the application folder, made on first use. */
    static PreparedStore& instance();

    /** The asset id recorded for the path, or empty. */
    juce::String get (const juce::String& fullPath) const;

    /** Records the entry (replacing one for the same path) and saves. */
    void put (const juce::String& fullPath, const juce::String& assetId);

    /** Writes the entries whose files still exist; the others stay in memory. */
    void save();

    /** For callers that change several entries at once: hold it while touching entries(),
        then call save() after releasing it. */
    juce::CriticalSection& getLock() { return lock; }
    std::map<juce::String, juce::String>& entries() { return map; }

private:
    mutable juce::CriticalSection lock;
    std::map<juce::String, juce::String> map;
    SnapshotWriter writer;
};
} // namespace zb
