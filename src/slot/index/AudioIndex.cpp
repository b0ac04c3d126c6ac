/*
 * Keeps audio records in an SQLite file and searches them by text. The table "audio" holds the
 * records and "audio_fts" a searchable copy under the same rowid, so whatever adds or removes a
 * record has to treat both. upsert and pruneUnseen do so inside one transaction, and their changes
 * last only if the commit is reached. All methods share one connection and hold the mutex while
 * they use it. db is set only once the file has been opened and prepared; without it the two batch
 * writers return writeFailed.
 */
#include "slot/index/AudioIndex.h"

#include "slot/index/Sqlite.h"
#include "slot/library/LibraryFolders.h"

#include <sqlite3.h>

namespace zbhost
{
namespace
{
    // How long a statement waits for a lock held by another connection before it fails as busy.
    constexpr int busyTimeoutMs = 5000;
    constexpr int searchLimit = 300;

    // Stored format: other processes and later runs open the same file. The full-text row of an
    // audio row has that row's rowid, so a write replaces it and a search reaches its row by
    // key; the id column stays as the table has always had it. (VACUUM may renumber the rowids
    // of "audio": never run it on this file without rebuilding "audio_fts".)
    constexpr const char* schema =
        "CREATE TABLE IF NOT EXISTS audio (id TEXT PRIMARY KEY, title TEXT, prompt TEXT, kind TEXT, source TEXT, bpm REAL, "
        "musical_key TEXT, duration_ms INTEGER, tags TEXT, blob_hash TEXT, mime TEXT, created TEXT, local_file TEXT);"
        "CREATE INDEX IF NOT EXISTS audio_created ON audio (created);"
        "CREATE INDEX IF NOT EXISTS audio_blob ON audio (blob_hash);"
        "CREATE VIRTUAL TABLE IF NOT EXISTS audio_fts USING fts5 (id UNINDEXED, title, prompt, tags, kind, source);";

    // readRow takes these by position, so a column added or moved here has to be changed there as
    // well.
    constexpr const char* columns = "a.id, a.title, a.prompt, a.kind, a.source, a.bpm, a.musical_key, a.duration_ms, a.tags, "
                                    "a.blob_hash, a.mime, a.created, a.local_file";

    AudioRecord readRow (const sql::Statement& s)
    {
        AudioRecord r;
        r.id = s.text (0);
        r.title = s.text (1);
        r.prompt = s.text (2);
        r.kind = s.text (3);
        r.source = s.text (4);
        r.bpm = s.real (5);
        r.musical_key = s.text (6);
        r.duration_ms = s.integer (7);
        r.tags = s.text (8);
        r.blob_hash = s.text (9);
        r.mime = s.text (10);
        r.created = s.text (11);
        // An empty or relative path leaves local_file empty, so callers see either an absolute
        // path or none.
        const auto local = s.text (12);
        if (local.isNotEmpty() && juce::File::isAbsolutePath (local))
            r.local_file = juce::File (local).getFullPathName();
        return r;
    }

    bool isExistingFile (const juce::String& path)
    {
        // The path is tested before a juce::File is made from it, because that constructor expects
        // an absolute path.
        return path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile();
    }

    bool journalIsWal (sqlite3* db)
    {
        sql::Statement s (db, "PRAGMA journal_mode=WAL");
        return s.step() == SQLITE_ROW && s.text (0).equalsIgnoreCase ("wal");
    }
} // namespace

AudioIndex& AudioIndex::instance()
{
    // Opened on the first call; the language makes sure that simultaneous first calls create it
    // once.
    static AudioIndex index (libraryRoot().getChildFile ("library.db"));
    return index;
}

AudioIndex::AudioIndex (const juce::File& file)
{
    // SQLite creates a missing file but not the folder it lies in.
    file.getParentDirectory().createDirectory();
    sqlite3* opened = nullptr;
    // With this flag the connection has no mutex of its own, so two threads must never use it at
    // once; the lock in the methods ensures that.
    const int rc = sqlite3_open_v2 (file.getFullPathName().toRawUTF8(), &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // The timeout is set before the journal mode and the schema, so that both wait if another
    // process holds the file.
    if (rc != SQLITE_OK || sqlite3_busy_timeout (opened, busyTimeoutMs) != SQLITE_OK || ! journalIsWal (opened) || ! sql::execute (opened, schema))
    {
        // A failed open can still leave a handle that needs closing, and closing a null one does
        // nothing.
        sqlite3_close (opened);
        return;
    }
    db = opened;
}

AudioIndex::~AudioIndex()
{
    sqlite3_close (db);
}

// Runs a SELECT over the shared columns. Parameters count from 1, with the texts first and the
// limit last: one text makes the limit parameter 2, no text makes it parameter 1. A statement that
// cannot be prepared gives an empty list.
std::vector<AudioRecord> AudioIndex::query (const char* text, const juce::StringArray& texts, int limit)
{
    std::vector<AudioRecord> rows;
    std::lock_guard<std::mutex> guard (lock);
    sql::Statement s (db, text);
    if (! s.isValid())
        return rows;
    for (int i = 0; i < texts.size(); ++i)
        s.bind (i + 1, texts[i]);
    s.bind (texts.size() + 1, limit);
    while (s.step() == SQLITE_ROW)
        rows.push_back (readRow (s));
    return rows;
}

std::vector<AudioRecord> AudioIndex::search (const juce::String& text)
{
    // Text that yields no search expression lists the newest records instead.
    const auto expression = ftsQuery (text);
    if (expression.isEmpty())
    {
        static const auto recent = juce::String ("SELECT ") + columns + " FROM audio a ORDER BY a.created DESC LIMIT ?";
        return query (recent.toRawUTF8(), {}, searchLimit);
    }
    // The weights follow the column order of "audio_fts": id 0, title 10, prompt 2, tags 4, kind
    // 3, source 1, so a hit in the title counts most. bm25 gives smaller numbers to better
    // matches, so ascending order puts the best first, and the newer record wins a tie.
    static const auto matching = juce::String ("SELECT ") + columns
                                 + " FROM audio_fts f JOIN audio a ON a.rowid = f.rowid WHERE audio_fts MATCH ? "
                                   "ORDER BY bm25(audio_fts, 0.0, 10.0, 2.0, 4.0, 3.0, 1.0), a.created DESC LIMIT ?";
    return query (matching.toRawUTF8(), { expression }, searchLimit);
}

int AudioIndex::count()
{
    std::lock_guard<std::mutex> guard (lock);
    sql::Statement s (db, "SELECT COUNT(*) FROM audio");
    // A failed query also counts as 0.
    return s.step() == SQLITE_ROW ? s.integer (0) : 0;
}

juce::String AudioIndex::findLocalByBlob (const juce::String& blobHash)
{
    // Several records can share a blob and their files may have been deleted, so up to five
    // candidates are checked on disk. The comparison with an empty text leaves out NULL as well.
    // The mutex is free again while the disk is read.
    static const auto byBlob = juce::String ("SELECT ") + columns + " FROM audio a WHERE a.blob_hash = ? AND a.local_file <> '' LIMIT ?";
    for (const auto& row : query (byBlob.toRawUTF8(), { blobHash }, 5))
        if (isExistingFile (row.local_file))
            return row.local_file;
    return {};
}

bool AudioIndex::setLocalFile (const AudioRecord& record, const juce::String& path)
{
    std::lock_guard<std::mutex> guard (lock);
    // The path is not part of the full-text table, so only "audio" changes. An id without a row
    // updates nothing and is no error.
    sql::Statement s (db, "UPDATE audio SET local_file = ? WHERE id = ?");
    return s.bind (1, path) && s.bind (2, record.id) && s.run();
}

// Inserts new records and updates known ones by id, as one batch. local_file is not among the
// written columns: a path stored by setLocalFile survives an update, and a new row starts with
// NULL there.
juce::String AudioIndex::upsert (const std::vector<AudioRecord>& records)
{
    if (db == nullptr)
        return writeFailed;
    if (records.empty())
        return {};

    std::lock_guard<std::mutex> guard (lock);
    // Destruction runs in reverse order: the statements are finalised first, then the transaction
    // ends, and the mutex is released last.
    sql::Transaction transaction (db);
    // RETURNING gives the row's rowid on the insert and on the update path alike.
    sql::Statement row (db, "INSERT INTO audio (id, title, prompt, kind, source, bpm, musical_key, duration_ms, tags, blob_hash, mime, created) "
                            "VALUES (?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(id) DO UPDATE SET title=excluded.title, prompt=excluded.prompt, "
                            "kind=excluded.kind, source=excluded.source, bpm=excluded.bpm, musical_key=excluded.musical_key, "
                            "duration_ms=excluded.duration_ms, tags=excluded.tags, blob_hash=excluded.blob_hash, mime=excluded.mime, "
                            "created=excluded.created RETURNING rowid");
    sql::Statement unindex (db, "DELETE FROM audio_fts WHERE rowid = ?");
    sql::Statement index (db, "INSERT INTO audio_fts (rowid, id, title, prompt, tags, kind, source) VALUES (?,?,?,?,?,?,?)");
    if (! transaction.isOpen() || ! row.isValid() || ! unindex.isValid() || ! index.isValid())
        return writeFailed;

    for (const auto& r : records)
    {
        bool ok = row.bind (1, r.id) && row.bind (2, r.title) && row.bind (3, r.prompt) && row.bind (4, r.kind) && row.bind (5, r.source)
                  && row.bind (6, r.bpm) && row.bind (7, r.musical_key) && row.bind (8, r.duration_ms) && row.bind (9, r.tags)
                  && row.bind (10, r.blob_hash) && row.bind (11, r.mime) && row.bind (12, r.created);
        ok = ok && row.step() == SQLITE_ROW;
        // The rowid must be read while the statement stands on its result row. Afterwards run and
        // reset finish it, so the next record can be bound.
        const auto rowid = ok ? row.integer64 (0) : juce::int64 {};
        ok = ok && row.run() && row.reset();
        // For a new record this deletes nothing. For a known one it removes the old text, without
        // which the insert below would meet a rowid already in use.
        ok = ok && unindex.bind (1, rowid) && unindex.run() && unindex.reset();
        ok = ok && index.bind (1, rowid) && index.bind (2, r.id) && index.bind (3, r.title) && index.bind (4, r.prompt) && index.bind (5, r.tags)
             && index.bind (6, r.kind) && index.bind (7, r.source) && index.run() && index.reset();
        // One failing record gives up the whole batch, since the commit is never reached.
        if (! ok)
            return writeFailed;
    }
    return transaction.commit() ? juce::String() : juce::String (writeFailed);
}

// Deletes the records whose id is not in the list, except those with a local file. With the list
// holding "a" and the table holding "a", "b" and "c", where only "c" has a file, "b" goes. An
// empty list removes every record without a file.
juce::String AudioIndex::pruneUnseen (const std::vector<juce::String>& ids)
{
    if (db == nullptr)
        return writeFailed;

    std::lock_guard<std::mutex> guard (lock);
    sql::Transaction transaction (db);
    // A temporary table belongs to the connection and outlives this call, so ids from an earlier
    // one are cleared first.
    if (! transaction.isOpen() || ! sql::execute (db, "CREATE TEMP TABLE IF NOT EXISTS seen (id TEXT PRIMARY KEY); DELETE FROM seen;"))
        return writeFailed;
    {
        // Repeated ids are ignored instead of failing on the primary key. The block ends the
        // statement's life before the deletes run.
        sql::Statement add (db, "INSERT OR IGNORE INTO seen (id) VALUES (?)");
        if (! add.isValid())
            return writeFailed;
        for (const auto& id : ids)
            if (! (add.bind (1, id) && add.run() && add.reset()))
                return writeFailed;
    }
    // The full-text rows go first, because their rowids are found through the "audio" rows that
    // the second statement deletes. The other way round they would stay behind without a record.
    if (! sql::execute (db, "DELETE FROM audio_fts WHERE rowid IN (SELECT rowid FROM audio WHERE (local_file IS NULL OR local_file = '') "
                            "AND id NOT IN (SELECT id FROM seen));"
                            "DELETE FROM audio WHERE (local_file IS NULL OR local_file = '') AND id NOT IN (SELECT id FROM seen);"))
        return writeFailed;
    return transaction.commit() ? juce::String() : juce::String (writeFailed);
}

} // namespace zbhost
