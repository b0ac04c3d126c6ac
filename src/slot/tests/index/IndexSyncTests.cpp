#include "slot/index/AudioIndex.h"

#include "slot/tests/support/LibraryFixtures.h"

namespace
{
using namespace zbhost;
using slottest::object;
using slottest::readBack;

class IndexSync : public slottest::StandinLibraryTest
{
protected:
    void SetUp() override
    {
        StandinLibraryTest::SetUp();
        auth = slottest::signedInAtStandin();
        ASSERT_EQ (auth->getState(), zb::net::AuthState::signedIn);
    }

    /** A row the service no longer lists, and one that was downloaded. */
    void addStaleRows()
    {
        AudioRecord stale, kept;
        stale.id = "stale";
        kept.id = "downloaded";
        ASSERT_EQ (index.upsert ({ stale, kept }), "");
        ASSERT_TRUE (index.setLocalFile (kept, dir.file ("d.wav").getFullPathName()));
    }

    juce::StringArray ids() { return readBack (db, "SELECT id FROM audio ORDER BY id"); }

    std::vector<zb::test::RecordedRequest> listings()
    {
        std::vector<zb::test::RecordedRequest> out;
        for (auto& r : standin.requests())
            if (r.path == "/api/library")
                out.push_back (r);
        return out;
    }

    std::shared_ptr<zb::net::AuthManager> auth;
    slottest::TempDir dir;
    juce::File db = dir.file ("library.db");
    AudioIndex index { db };
};

TEST_F (IndexSync, aLibraryOfExactly100ItemsTakesTwoRequestsThenPrunes)
{
    addStaleRows();
    // A page that is exactly full does not reveal that it is the last one, so a second request is
    // needed. Only its empty answer proves the end and permits pruning.
    slottest::setLibrary (object ({ { "generate", object ({ { "count", 100 } }) } }));
    ASSERT_EQ (index.syncFromServer (*auth, nullptr), "");

    const auto pages = listings();
    ASSERT_EQ (pages.size(), 2u);
    EXPECT_EQ (pages[0].query, "pageLimit=100");
    // The cursor of the 100th (oldest) item.
    EXPECT_EQ (pages[1].query, "pageLimit=100&afterCreatedAt=2026-01-01T00%3A00%3A00.999900Z&afterId=au-000099");
    EXPECT_EQ (index.count(), 101) << "100 listed rows and the downloaded one; the stale row is pruned";
    EXPECT_FALSE (ids().contains ("stale"));
    EXPECT_TRUE (ids().contains ("downloaded"));
    EXPECT_EQ (readBack (db, "SELECT COUNT(*) FROM audio_fts"), juce::StringArray ("101"));
    EXPECT_EQ (readBack (db, "SELECT title, kind, source, bpm, tags FROM audio WHERE id = 'au-000007'"), juce::StringArray ("Take 7|SFX|SFX zb-gen-2|97.0|drum loop7 jazz"));
}

TEST_F (IndexSync, aFailureMidListingWritesNothingOfTheEarlierPages)
{
    addStaleRows();
    // 250 items need three pages, and the third request is refused. The 200 rows already received
    // must not reach the table.
    slottest::setLibrary (object ({ { "generate", object ({ { "count", 250 } }) }, { "answers", object ({ { "3", object ({ { "status", 403 } }) } }) } }));
    EXPECT_EQ (index.syncFromServer (*auth, nullptr), "Couldn't list your audio (403).");
    EXPECT_EQ (ids(), juce::StringArray ({ "downloaded", "stale" }));
}

TEST_F (IndexSync, anAnswerWithoutItemsIsAFailureNotTheEnd)
{
    addStaleRows();
    // The four bodies are an object without items, items of the wrong type, a bare array and text
    // that is not JSON. Taking one of them for an empty last page would prune rows that the
    // service still lists.
    for (const char* body : { R"({"data":[]})", R"({"items":{}})", "[]", "not json" })
    {
        // The reset comes first and the sign-in is renewed after it. The index is kept between
        // rounds, so rows leaked by one body would also show up in the next.
        standin.reset();
        auth = slottest::signedInAtStandin();
        slottest::setLibrary (object ({ { "generate", object ({ { "count", 150 } }) }, { "answers", object ({ { "2", object ({ { "status", 200 }, { "body", body } }) } }) } }));
        EXPECT_EQ (index.syncFromServer (*auth, nullptr), "Zembroline sent an audio list this plugin couldn't read.") << body;
        EXPECT_EQ (ids(), juce::StringArray ({ "downloaded", "stale" })) << body;
    }
}

TEST_F (IndexSync, stopsAfter50FullPagesAndPrunesNothing)
{
    addStaleRows();
    slottest::setLibrary (object ({ { "generate", object ({ { "count", 5050 } }) } }));
    ASSERT_EQ (index.syncFromServer (*auth, nullptr), "");
    EXPECT_EQ (listings().size(), 50u);
    // 50 pages of 100 give 5000 rows, plus the two local ones. The stale row stays because the end
    // of the listing was never seen, so its absence there proves nothing.
    EXPECT_EQ (index.count(), 5002);
    EXPECT_TRUE (ids().contains ("stale"));
    EXPECT_FALSE (ids().contains ("au-005000"));
}

TEST_F (IndexSync, signedOutOrCancelledWritesNothing)
{
    addStaleRows();
    slottest::setLibrary (object ({ { "generate", object ({ { "count", 10 } }) } }));
    auto signedOut = slottest::signedInAtStandin (false);
    EXPECT_EQ (index.syncFromServer (*signedOut, nullptr), "Couldn't list your audio (401).");
    std::atomic<bool> cancel { true };
    // A cancelled sync returns an empty string just as a successful one does, so only the
    // unchanged rows tell them apart.
    EXPECT_EQ (index.syncFromServer (*auth, &cancel), "");
    EXPECT_EQ (ids(), juce::StringArray ({ "downloaded", "stale" }));
}

TEST_F (IndexSync, skipsItemsThatAreNotAudio)
{
    slottest::setLibrary (object ({ { "items", slottest::array ({ slottest::audioItem ("a", "2", "Song"), slottest::audioItem ("p", "1", "Zip", "application/zip") }) } }));
    // An item that is not audio is passed over without making the sync fail.
    ASSERT_EQ (index.syncFromServer (*auth, nullptr), "");
    EXPECT_EQ (ids(), juce::StringArray ("a"));
}

} // namespace
