#pragma once

#include "slot/index/AudioRecord.h"

#include <atomic>
#include <mutex>
#include <vector>

struct sqlite3;

namespace zb::net
{
class AuthManager;
}

namespace zbhost
{
/** The local, searchable copy of the user's cloud audio library: "library.db" in the library
    root, one SQLite connection per process behind one mutex. Other processes share the file
    through SQLite's locking (write-ahead log, 5000 ms busy timeout).

    Any thread but the audio thread. A database that could not be opened is not retried: reads
    then give empty results and writes say so. */
class AudioIndex
{
public:
    /** The process-wide index on "library.db" in the library root, opened on first use. */
    static AudioIndex& instance();

    /** An index on this file (the process-wide one, tests and benchmarks). */
    explicit AudioIndex (const juce::File& databaseFile);
    ~AudioIndex();

    bool isOpen() const noexcept { return db != nullptr; }

    /** At most 300 rows: the newest for an empty query, else the best full-text matches. */
    std::vector<AudioRecord> search (const juce::String& text);

    /** Rows in the index; 0 when it is not open. */
    int count();

    /** An existing downloaded file of any row with this content; empty when none. */
    juce::String findLocalByBlob (const juce::String& blobHash);

    /** Records the downloaded file of the record's row. False when it was not written. */
    bool setLocalFile (const AudioRecord& record, const juce::String& path);

    /** Inserts or updates the rows and their full-text rows in one transaction; a row keeps its
        local file. Empty on success, else a sentence (and nothing of the batch is written). */
    juce::String upsert (const std::vector<AudioRecord>& records);

    /** Deletes, in one transaction, every row without a local file whose id is not given. Empty
        on success, else a sentence (and nothing is deleted). */
    juce::String pruneUnseen (const std::vector<juce::String>& ids);

    /** Mirrors the cloud listing into the index (worker thread: blocks on the network). Empty
        when mirrored, capped or cancelled, else a sentence for the user. */
    juce::String syncFromServer (std::atomic<bool>* cancel);
    juce::String syncFromServer (zb::net::AuthManager& auth, std::atomic<bool>* cancel);

    /** The record's file on this computer, fetched into the Audio folder when needed (worker
        thread: blocks on the network). Empty with error set to a sentence on failure. */
    juce::String download (const AudioRecord& record, juce::String& error, std::atomic<bool>* cancel);
    juce::String download (zb::net::AuthManager& auth, const AudioRecord& record, juce::String& error, std::atomic<bool>* cancel);

    /** The sentence of a failed write. */
    static constexpr const char* writeFailed = "Couldn't save your audio list on this computer.";

private:
    std::vector<AudioRecord> query (const char* sql, const juce::StringArray& texts, int limit);

    sqlite3* db = nullptr;
    std::mutex lock;

    JUCE_DECLARE_NON_COPYABLE (AudioIndex)
};

} // namespace zbhost
