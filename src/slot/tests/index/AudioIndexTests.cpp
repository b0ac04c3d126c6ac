/*
 * Drives AudioIndex against a real SQLite file in a temporary folder and checks both what its
 * methods return and what the tables hold. Rows go in through upsert, and readBack then queries
 * the file directly, so a fault in the index's own reading code cannot hide a bad write. The audio
 * table and its full-text twin audio_fts must stay in step through inserts, updates and pruning.
 * Some cases open a second SQLite connection to make a write fail or wait. Two further groups test
 * pure text functions: the search expression built from typed words, and the one-line description
 * of a record.
 */
#include "slot/index/AudioIndex.h"

#include "slot/tests/support/LibraryFixtures.h"

namespace
{
using namespace zbhost;
using slottest::readBack;

// Only the four arguments vary between records; the remaining values are fixed so that expected
// rows can be written out in full. The hash is built from the id, so two records share content
// only when a test copies the hash across. local_file is never set here.
AudioRecord record (const juce::String& id, const juce::String& title, const juce::String& created, const juce::String& prompt = {})
{
    AudioRecord r;
    r.id = id;
    r.title = title;
    r.created = created;
    r.prompt = prompt;
    r.kind = "Song";
    r.source = "Song zb-2";
    r.bpm = 120.5;
    r.musical_key = "C minor";
    r.duration_ms = 1500;
    r.tags = "drum loop";
    r.blob_hash = "sha256:" + id;
    r.mime = "audio/mpeg";
    return r;
}

// Member order matters: db is named through dir, and index opens db while the fixture is being
// built. Destruction runs in reverse, so the index is gone before the temporary folder is.
class Index : public ::testing::Test
{
protected:
    slottest::TempDir dir;
    juce::File db = dir.file ("library.db");
    AudioIndex index { db };
};

TEST_F (Index, opensInWalModeAndWritesTheRowsAndTheirFullTextRows)
{
    ASSERT_TRUE (index.isOpen());
    EXPECT_EQ (readBack (db, "PRAGMA journal_mode"), juce::StringArray ("wal"));
    ASSERT_EQ (index.upsert ({ record ("a1", "Warm Pad", "2026-01-02"), record ("b2", "Kick", "2026-01-01", "punchy") }), "");

    // An empty prompt reads back as nothing between two bars, while a local_file that was never
    // set reads back as NULL, so the two states stay distinct in the table.
    EXPECT_EQ (readBack (db, "SELECT id, title, prompt, kind, source, bpm, musical_key, duration_ms, tags, blob_hash, mime, created, local_file FROM audio ORDER BY id"),
               juce::StringArray ({ "a1|Warm Pad||Song|Song zb-2|120.5|C minor|1500|drum loop|sha256:a1|audio/mpeg|2026-01-02|NULL",
                                    "b2|Kick|punchy|Song|Song zb-2|120.5|C minor|1500|drum loop|sha256:b2|audio/mpeg|2026-01-01|NULL" }));
    // One full-text row per row, under the row's own rowid.
    EXPECT_EQ (readBack (db, "SELECT f.id, f.title, f.prompt, f.tags, f.kind, f.source FROM audio_fts f JOIN audio a ON a.rowid = f.rowid ORDER BY f.id"),
               juce::StringArray ({ "a1|Warm Pad||drum loop|Song|Song zb-2", "b2|Kick|punchy|drum loop|Song|Song zb-2" }));
    EXPECT_EQ (index.count(), 2);
}

TEST_F (Index, anUpdateReplacesTheFullTextRowAndKeepsTheLocalFile)
{
    ASSERT_EQ (index.upsert ({ record ("a1", "Warm Pad", "2026-01-02") }), "");
    // Only the id and the path count for this test; the blank title and date belong to a throwaway
    // record that names the row.
    ASSERT_TRUE (index.setLocalFile (record ("a1", "", ""), dir.file ("pad.mp3").getFullPathName()));
    ASSERT_EQ (index.upsert ({ record ("a1", "Cold Lead", "2026-01-03") }), "");

    // The second upsert carried no local file, so the surviving path shows that an update leaves
    // that column alone. A single result also shows that the row was replaced and not added twice.
    EXPECT_EQ (readBack (db, "SELECT title, local_file FROM audio"), juce::StringArray ("Cold Lead|" + dir.file ("pad.mp3").getFullPathName()));
    EXPECT_EQ (readBack (db, "SELECT id, title FROM audio_fts"), juce::StringArray ("a1|Cold Lead"));
    // The old title must vanish from the full-text table as well, or a search for a former name
    // would still find the row.
    EXPECT_TRUE (index.search ("warm").empty());
    ASSERT_EQ (index.search ("cold").size(), 1u);
    EXPECT_EQ (index.search ("cold")[0].local_file, dir.file ("pad.mp3").getFullPathName());
}

TEST_F (Index, searchesPrefixPhrasesRankedByColumnWeights)
{
    // The dates run against the expected ranking on purpose: p1 is the newest and t1 the oldest,
    // so t1 can come first only through the column weights.
    ASSERT_EQ (index.upsert ({ record ("p1", "Something", "2026-01-05", "deep bass groove"), record ("t1", "Bass Groove", "2026-01-01"), record ("q1", "Don't-stop #2", "2026-01-02"), record ("x1", "Other", "2026-01-03") }),
               "");
    const auto ids = [this] (const juce::String& text)
    {
        juce::StringArray out;
        for (auto& r : index.search (text))
            out.add (r.id);
        return out;
    };
    // The title (10.0) outranks the prompt (2.0), though the prompt row is newer.
    EXPECT_EQ (ids ("bass groo"), juce::StringArray ({ "t1", "p1" }));
    EXPECT_EQ (ids ("Don't-stop #2"), juce::StringArray ("q1"));
    // The tokens become bass and OR, and both have to match. Two rows contain bass, but none has a
    // word starting with "or", so the result is empty.
    EXPECT_EQ (ids ("\"bass\" OR"), juce::StringArray()) << "a typed quote never reaches the expression; OR is a word to match";
    EXPECT_EQ (ids ("p1"), juce::StringArray()) << "the id column is not searched";
    EXPECT_EQ (ids ("!!! ???"), juce::StringArray ({ "p1", "x1", "q1", "t1" })) << "no usable token: newest first";
}

TEST (FtsQuery, keepsOnlyTheAllowedCharactersOfEachToken)
{
    const std::pair<const char*, const char*> cases[] = {
        { "drum  loop-120!", "\"drum\"* \"loop-120\"*" },
        { "Don't-stop #2", "\"Don't-stop\"* \"#2\"*" },
        { "say \"hi\"\tthere", "\"say\"* \"hi\"* \"there\"*" },
        { "!!! ???", "" },
        { "", "" },
    };
    for (auto& [text, expression] : cases)
        EXPECT_EQ (ftsQuery (text), expression) << text;
}

TEST_F (Index, anEmptyQueryListsTheNewest300)
{
    std::vector<AudioRecord> rows;
    // The number is padded to four digits so that sorting the dates as text gives the numeric
    // order: 2026-0000 up to 2026-0304. Without the padding, 99 would sort after 304.
    for (int i = 0; i < 305; ++i)
        rows.push_back (record ("r" + juce::String (i), "T", "2026-" + juce::String (i).paddedLeft ('0', 4)));
    ASSERT_EQ (index.upsert (rows), "");
    const auto recent = index.search ("");
    ASSERT_EQ (recent.size(), 300u);
    EXPECT_EQ (recent.front().id, "r304");
    // 305 rows were written and 300 come back, so r0 to r4 are cut off and the last one listed is
    // r304 minus 299, which is r5.
    EXPECT_EQ (recent.back().id, "r5");
}

TEST_F (Index, pruningKeepsDownloadedAndSeenRows)
{
    // Three rows for three fates: "keep" is in the seen list, "mine" is absent from it but has a
    // local file, and "gone" has neither and is the one removed.
    ASSERT_EQ (index.upsert ({ record ("keep", "Seen", "1"), record ("gone", "Unseen", "2"), record ("mine", "Downloaded", "3") }), "");
    ASSERT_TRUE (index.setLocalFile (record ("mine", "", ""), dir.file ("m.wav").getFullPathName()));
    ASSERT_EQ (index.pruneUnseen ({ "keep" }), "");
    EXPECT_EQ (readBack (db, "SELECT id FROM audio ORDER BY id"), juce::StringArray ({ "keep", "mine" }));
    EXPECT_EQ (readBack (db, "SELECT id FROM audio_fts ORDER BY id"), juce::StringArray ({ "keep", "mine" }));
}

TEST_F (Index, findsTheDownloadOfAnotherRowWithTheSameContent)
{
    auto a = record ("a", "A", "1"), b = record ("b", "B", "2");
    // Replaces the hash derived from b's id, so that both rows describe the same content while
    // only a gets a download.
    b.blob_hash = a.blob_hash;
    ASSERT_EQ (index.upsert ({ a, b }), "");
    const auto file = dir.file ("a.mp3");
    // The file has to exist on disk: the lookup stops returning the stored path once the file is
    // deleted, as the end of this test shows.
    file.replaceWithText ("x");
    ASSERT_TRUE (index.setLocalFile (a, file.getFullPathName()));
    EXPECT_EQ (index.findLocalByBlob (b.blob_hash), file.getFullPathName());
    file.deleteFile();
    EXPECT_EQ (index.findLocalByBlob (b.blob_hash), "");
}

TEST_F (Index, aFailedBatchWritesNothingAndLeavesNoTransactionOpen)
{
    // Another connection (another process) makes the second row of the batch fail.
    sqlite3* other = nullptr;
    ASSERT_EQ (sqlite3_open (db.getFullPathName().toRawUTF8(), &other), SQLITE_OK);
    // The trigger is stored in the database itself, so it still fires after this connection
    // closes. RAISE(ABORT) undoes only the failing statement and keeps the transaction open, so
    // the first row would remain pending unless upsert rolled back.
    ASSERT_EQ (sqlite3_exec (other, "CREATE TRIGGER boom BEFORE INSERT ON audio WHEN NEW.title = 'boom' BEGIN SELECT RAISE(ABORT, 'no'); END", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close (other);

    EXPECT_EQ (index.upsert ({ record ("a", "fine", "1"), record ("b", "boom", "2") }), AudioIndex::writeFailed);
    EXPECT_EQ (index.count(), 0);
    EXPECT_EQ (index.upsert ({ record ("a", "fine", "1") }), "") << "the failed batch left no transaction behind";
    EXPECT_EQ (index.count(), 1);
}

TEST_F (Index, aWriterInAnotherProcessMakesTheBatchWaitThenFailAsASentence)
{
    sqlite3* other = nullptr;
    ASSERT_EQ (sqlite3_open (db.getFullPathName().toRawUTF8(), &other), SQLITE_OK);
    // Takes the write lock without changing anything, which is enough to keep the index from
    // starting its own write.
    ASSERT_EQ (sqlite3_exec (other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto started = juce::Time::getMillisecondCounter();
    EXPECT_EQ (index.upsert ({ record ("a", "A", "1") }), AudioIndex::writeFailed);
    // Unsigned subtraction gives the right elapsed time even if the millisecond counter wraps
    // during the wait.
    EXPECT_GE (juce::Time::getMillisecondCounter() - started, 4500u) << "the busy timeout waited";
    sqlite3_exec (other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close (other);
    // The same index object must recover once the lock is released, without being reopened.
    EXPECT_EQ (index.upsert ({ record ("a", "A", "1") }), "");
}

TEST (IndexUnopenable, readsNothingAndRefusesWrites)
{
    slottest::TempDir dir;
    // A plain file stands where the database's parent folder is needed, so the folder cannot be
    // created and opening fails on any platform.
    dir.file ("blocker").replaceWithText ("a file where the folder should be");
    AudioIndex index (dir.file ("blocker").getChildFile ("library.db"));
    EXPECT_FALSE (index.isOpen());
    EXPECT_TRUE (index.search ("").empty());
    EXPECT_EQ (index.count(), 0);
    EXPECT_EQ (index.upsert ({ record ("a", "A", "1") }), AudioIndex::writeFailed);
    EXPECT_FALSE (index.setLocalFile (record ("a", "A", "1"), "/x"));
    EXPECT_EQ (index.syncFromServer (nullptr), "The audio index could not be opened.");
}

TEST (DetailLine, joinsThePartsThatApply)
{
    // Zero or an empty string stands for a part that does not apply; it is left out together with
    // its separator.
    const auto line = [] (const char* kind, double bpm, const char* key, int ms)
    {
        AudioRecord r;
        r.kind = kind;
        r.bpm = bpm;
        r.musical_key = key;
        r.duration_ms = ms;
        return r.detailLine();
    };
    const auto dot = juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    EXPECT_EQ (line ("Song", 120.4, "C minor", 125000), "Song" + dot + "120 BPM" + dot + "C minor" + dot + "2:05");
    // Milliseconds are cut to whole seconds, not rounded: 59999 gives 59 seconds and "0:59", and
    // only 60000 turns into "1:00". In the same way 125000 is 125 seconds, or "2:05".
    EXPECT_EQ (line ("", 0, "", 59999), "0:59");
    EXPECT_EQ (line ("", 0, "", 60000), "1:00");
    EXPECT_EQ (line ("", 120.5, "", 0), "120 BPM") << "halves go to even";
    EXPECT_EQ (line ("", 121.5, "", 0), "122 BPM");
    EXPECT_EQ (line ("", 0, "", 0), "");
}

} // namespace
