#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace zb
{
/** A ".zb" package opened for reading its manifest, presets and UI entries. Entries are read
    by exact name; one that inflates past maxEntryBytes reads as empty, whatever size its header
    claims, so a forged header can never make us inflate more than that. */
class PackageZip
{
public:
    static constexpr juce::int64 maxEntryBytes = 8 * 1024 * 1024;

    explicit PackageZip (const juce::File& file);

    int getNumEntries() const;
    juce::String getEntryName (int index) const;

    /** The entry decoded as UTF-8 (ill-formed bytes replaced); empty when missing or too big. */
    juce::String readText (const juce::String& name) const;

    /** The entry parsed as JSON; void when missing, too big or not JSON. */
    juce::var readJson (const juce::String& name) const;

    /** The entry's bytes; empty when too big or unreadable. */
    juce::MemoryBlock readBytes (int index) const;

private:
    std::unique_ptr<juce::ZipFile> zip;
};
} // namespace zb
