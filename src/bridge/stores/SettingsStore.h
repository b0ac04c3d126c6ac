#pragma once

#include "bridge/stores/JsonFile.h"

namespace zb
{
/** The user's preferences, kept in "settings.json" of the application folder. The store
    supplies no defaults: every reader passes its own. Keys it doesn't know are kept and written
    back unchanged. Any thread; each operation holds the store's lock only while it touches the
    object, and files are written outside it. */
class SettingsStore
{
public:
    /** Reads the file once; a missing or malformed file starts empty. */
    explicit SettingsStore (const juce::File& file);

    /** The process-wide store on "settings.json" of the application folder, made on first use. */
    static SettingsStore& instance();

    juce::var get (const juce::Identifier& key, const juce::var& defaultValue) const;
    juce::String getString (const juce::Identifier& key, const juce::String& defaultValue) const;

    /** Sets one property, then saves. */
    void set (const juce::Identifier& key, const juce::var& value);

    /** Copies every property of an object into the settings, then saves; anything but an
        object changes and saves nothing. */
    void merge (const juce::var& patch);

    /** A deep copy of the whole settings object. */
    juce::var snapshot() const;

    /** Writes the current settings to the file. */
    void save();

private:
    mutable juce::CriticalSection lock;
    juce::DynamicObject::Ptr settings;
    SnapshotWriter writer;
};

/** The answer of the native `settings_get`: the whole settings object. Message thread. */
juce::var settingsGet (SettingsStore& store);

/** The native `settings_set`: copies the page's own keys (uiScale, dragOutFormat,
    previewOutput, coachSeen, cacheCapGB, mode) with scalar values from the argument, saves,
    and answers the whole settings object. Message thread. */
juce::var settingsSet (SettingsStore& store, const juce::var& changes);
} // namespace zb
