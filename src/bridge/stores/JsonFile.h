#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace zb
{
/** Writes the value as multi-line JSON with CR LF line ends and no byte-order mark into a
    temporary file beside the target, then moves it over the target, so a reader never sees a
    half-written file. A failed write leaves the old file. Reports nothing. Any thread. */
void writeJsonFile (const juce::File& file, const juce::var& value);

/** The parsed file, or an undefined var when the path is empty, names a folder, doesn't exist
    or doesn't parse. Any thread. */
juce::var readJsonFile (const juce::File& file);

/** Writes the snapshots of one store so that a snapshot taken earlier never replaces one taken
    later, even when two job threads save at once. */
class SnapshotWriter
{
public:
    explicit SnapshotWriter (juce::File target)
        : file (std::move (target)) {}

    /** Call while holding the store's lock, when the snapshot is taken. */
    std::uint64_t nextTicket() { return ++tickets; }

    /** Call after releasing the store's lock. Skips the write when a later snapshot is already
        on disk. */
    void write (std::uint64_t ticket, const juce::var& snapshot);

    const juce::File& getFile() const { return file; }

private:
    const juce::File file;
    std::atomic<std::uint64_t> tickets { 0 };
    std::mutex writeMutex;
    std::uint64_t written = 0;
};
} // namespace zb
