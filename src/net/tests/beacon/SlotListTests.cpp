/*
 * Checks the folder-level functions: which records listSlots returns, in what order, and which
 * files it deletes; where slotsFolder points by default; which texts are valid slot ids; and what
 * requestLoad writes or refuses. Most tests put files straight into the fixture's folder, call one
 * function and compare its result with the files that remain. Ages are relative to a single time
 * that the test also passes to listSlots, so limits can be tested to the millisecond.
 */
#include "SlotsFolderFixture.h"

#include <net/SlotBus/SlotFiles.h>
#include <net/SlotBus/SlotList.h>

namespace zb::slots
{
namespace
{
    using testing::SlotsFolderTest;

    const juce::String idA = "0a1b2c3d-0000-4000-8000-00000000000a";

    // One file with two ages of its own: the time written inside the record and the modification
    // time of the file. Offsets are in milliseconds from now, negative for the past.
    struct AgeCase
    {
        const char* what;
        juce::String fileName;
        juce::String content; // "{seen}" is replaced by now + seenOffset
        // Has no effect when the content lacks the placeholder, as in the unparsable rows.
        juce::int64 seenOffsetMs;
        juce::int64 writtenOffsetMs;
        bool listed;
        // Separate from listed, because a record can be too old to show and still too young to
        // delete.
        bool kept;
    };

    // GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
    // AgeCase. Without it a failing row would be printed as raw bytes.
    void PrintTo (const AgeCase& c, std::ostream* os) { *os << c.what; }

    class ListingAges : public SlotsFolderTest, public ::testing::WithParamInterface<AgeCase>
    {
    };

    TEST_P (ListingAges, listsFreshRecordsAndDeletesOnlyStaleSlotFiles)
    {
        auto& c = GetParam();
        const auto now = juce::Time::currentTimeMillis();

        auto file = folder.getChildFile (c.fileName);
        ASSERT_TRUE (file.replaceWithText (c.content.replace ("{seen}", juce::String (now + c.seenOffsetMs))));
        // Has to follow the write, which sets the modification time to the present.
        ASSERT_TRUE (file.setLastModificationTime (juce::Time (now + c.writtenOffsetMs)));

        auto live = listSlots (now);

        EXPECT_EQ (live.size(), c.listed ? 1 : 0) << c.what;
        EXPECT_EQ (file.existsAsFile(), c.kept) << c.what;
    }

    const juce::String record = "{\"id\":\"" + idA + "\",\"since\":1,\"seen\":{seen}}";

    // A record is listed up to and including 5000 ms after its seen time. It is deleted only when
    // both seen and the file are more than 60000 ms old: seen 60001 ms ago goes with a file 61000
    // ms old, but stays with one written 10 ms ago. If seen is missing, unreadable or in the
    // future, the file's own time decides, so a future seen is listed at 1 s and not at 6 s. Files
    // whose names aren't a slot id plus .json are left alone at any age.
    INSTANTIATE_TEST_SUITE_P (
        Records,
        ListingAges,
        ::testing::Values (
            AgeCase { "written a second ago", idA + ".json", record, -1000, -1000, true, true },
            AgeCase { "seen exactly 5000 ms ago", idA + ".json", record, -5000, -5000, true, true },
            AgeCase { "seen 5001 ms ago", idA + ".json", record, -5001, -5001, false, true },
            AgeCase { "seen 60000 ms ago, file old", idA + ".json", record, -60000, -120000, false, true },
            AgeCase { "seen 60001 ms ago, file old", idA + ".json", record, -60001, -61000, false, false },
            AgeCase { "seen 60001 ms ago, file being rewritten", idA + ".json", record, -60001, -10, false, true },
            AgeCase { "no seen at all, file old", idA + ".json", "{\"id\":\"x\"}", 0, -61000, false, false },
            AgeCase { "unparsable, file old", idA + ".json", "{\"id\":", 0, -61000, false, false },
            AgeCase { "unparsable, file new", idA + ".json", "{\"id\":", 0, -1000, false, true },
            AgeCase { "an array, file old", idA + ".json", "[1,2]", 0, -61000, false, false },
            AgeCase { "seen in the future, file new", idA + ".json", record, 600000, -1000, true, true },
            AgeCase { "seen in the future, file 6 s old", idA + ".json", record, 600000, -6000, false, true },
            AgeCase { "seen in the future, file old", idA + ".json", record, 600000, -61000, false, false },
            AgeCase { "a user's file beside the records", "My notes.json", "{\"seen\":1}", 0, -61000, false, true },
            AgeCase { "a user's unparsable file", "settings backup.json", "not json", 0, -61000, false, true },
            AgeCase { "a name with upper case", "ABC.json", record, -1000, -61000, false, true },
            AgeCase { "a load request", idA + ".load.json", record, -61000, -61000, false, true },
            AgeCase { "a temporary file", idA + ".json.1f.tmp", record, -61000, -61000, false, true }));

    using Listing = SlotsFolderTest;

    TEST_F (Listing, ordersBySinceThenById)
    {
        const auto now = juce::Time::currentTimeMillis();
        auto write = [&] (const juce::String& id, juce::int64 since)
        {
            writeJsonAtomically (folder.getChildFile (id + ".json"), makeObject ({ { "id", id }, { "seen", now }, { "since", since } }));
        };
        // Written in neither the expected order nor its reverse. The result is d (50), then a and
        // b, which tie at 100 and go by id, then c (200).
        write ("c", 200);
        write ("b", 100);
        write ("a", 100);
        write ("d", 50);

        juce::StringArray order;
        for (auto& r : listSlots (now))
            order.add (r["id"].toString());

        EXPECT_EQ (order.joinIntoString (","), "d,a,b,c");
    }

    TEST_F (Listing, returnsRecordsWithEveryPropertyTheSlotWrote)
    {
        const auto now = juce::Time::currentTimeMillis();
        // There is no since here, and the record must be listed all the same.
        writeJsonAtomically (folder.getChildFile (idA + ".json"), makeObject ({ { "id", idA }, { "seen", now }, { "extra", "kept" } }));

        auto live = listSlots (now);
        ASSERT_EQ (live.size(), 1);
        EXPECT_EQ (live[0]["extra"].toString(), "kept");
    }

    TEST_F (Listing, missingFolderGivesEmptyListAndIsCreated)
    {
        folder.deleteRecursively();
        EXPECT_TRUE (listSlots().isEmpty());
        EXPECT_TRUE (folder.isDirectory());
    }

    // Doesn't use the fixture, whose SetUp would set ZB_SLOTS_DIR and so hide the default.
    TEST (SlotsFolder, defaultsToRoamingApplicationData)
    {
        // createTempFile only picks an unused name, so the folder still has to be created.
        auto home = juce::File::createTempFile ("home");
        ASSERT_TRUE (home.createDirectory());
        // Copied into a String at once, because the pointer from getenv may no longer hold after
        // setenv.
        juce::String oldHome = getenv ("HOME") != nullptr ? getenv ("HOME") : "";
        unsetenv ("ZB_SLOTS_DIR");
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

        auto got = slotsFolder();
        // Worked out while HOME still points to the temporary folder, as the application data
        // folder is looked up through it. Both paths must be ready before HOME is put back.
        auto expected = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Zembroline/slots");

        setenv ("HOME", oldHome.toRawUTF8(), 1);

        EXPECT_EQ (got, expected);
        EXPECT_TRUE (got.isAChildOf (home));
        EXPECT_TRUE (got.isDirectory());
        home.deleteRecursively();
    }

    struct IdCase
    {
        const char* text;
        bool valid;
    };

    TEST (SlotIds, acceptOnlyShortLowerCaseHexLikeTexts)
    {
        // Valid ids have 1 to 64 characters from a-z, 0-9 and the hyphen; letters past f are fine.
        // The dot matters because ids become file names: "a.load" plus .json would be the load
        // request of slot "a".
        const IdCase cases[] = {
            { "0a1b2c3d-0000-4000-8000-00000000000a", true },
            { "a", true },
            { "abcdefghijklmnopqrstuvwxyz-0123456789", true },
            { "", false },
            { "ABC", false },
            { "0a1b2c3d-0000-4000-8000-00000000000A", false },
            { "../escape", false },
            { "a b", false },
            { "a.load", false },
            { "a_b", false },
        };
        for (auto& c : cases)
            EXPECT_EQ (isValidSlotId (c.text), c.valid) << c.text;

        EXPECT_TRUE (isValidSlotId (juce::String::repeatedString ("a", 64)));
        EXPECT_FALSE (isValidSlotId (juce::String::repeatedString ("a", 65)));
    }

    using RequestLoad = SlotsFolderTest;

    TEST_F (RequestLoad, refusesBadIdsAndSlotsWithoutRecordAndWritesNothing)
    {
        // A record named like each bad id, so only the id check can refuse it.
        for (auto name : { "ABC", "Upper-case" })
            folder.getChildFile (juce::String (name) + ".json").replaceWithText ("{}");
        // Taken after the decoy records are in place, so the comparison at the end shows only what
        // requestLoad itself changed.
        auto before = fileNames();

        // The last entry is a valid id, refused because it has no record. An empty return value is
        // how requestLoad reports a refusal.
        const juce::String refused[] = { "ABC", "Upper-case", "", juce::String::repeatedString ("a", 65), "../slots", idA };
        for (auto& id : refused)
            EXPECT_EQ (requestLoad (id, makeObject ({ { "pluginId", "p" } })), "") << id;

        EXPECT_EQ (fileNames(), before);
    }

    TEST_F (RequestLoad, writesRequestWithNewIdAndPluginFields)
    {
        // An empty object is enough, since requestLoad needs the record to exist but not to hold a
        // seen time.
        folder.getChildFile (idA + ".json").replaceWithText ("{}");
        auto plugin = makeObject ({ { "pluginId", "bass-1" }, { "version", 3 }, { "name", "Deep Bass" }, { "other", "dropped" } });

        auto req = requestLoad (idA, plugin);

        // An assertion, so the checks that follow work on a text of full length: 36 characters
        // with a hyphen at index 8, as in a lower-case UUID.
        ASSERT_EQ (req.length(), 36);
        EXPECT_TRUE (req.containsOnly ("0123456789abcdef-"));
        EXPECT_EQ (req.substring (8, 9), "-");

        auto text = folder.getChildFile (idA + ".load.json").loadFileAsString();
        EXPECT_FALSE (text.containsChar ('\n'));
        auto request = juce::JSON::parse (text);
        auto* object = request.getDynamicObject();
        ASSERT_NE (object, nullptr);
        auto& props = object->getProperties();
        // The new id and three plugin fields, in this order; "other" must not be passed on.
        ASSERT_EQ (props.size(), 4);
        EXPECT_EQ (props.getName (0).toString(), "req");
        EXPECT_EQ (props.getName (1).toString(), "pluginId");
        EXPECT_EQ (props.getName (2).toString(), "version");
        EXPECT_EQ (props.getName (3).toString(), "name");
        EXPECT_EQ (request["req"].toString(), req);
        EXPECT_EQ (request["pluginId"].toString(), "bass-1");
        EXPECT_EQ ((int) request["version"], 3);
        EXPECT_EQ (request["name"].toString(), "Deep Bass");

        // A second request gets a new id but replaces the first file, so there is still just one
        // .load.json beside the record.
        EXPECT_NE (requestLoad (idA, plugin), req);
        EXPECT_EQ (fileNames(), juce::StringArray (idA + ".json", idA + ".load.json"));
    }

} // namespace
} // namespace zb::slots
