/*
 * Runs a slot's beacon against a folder of JSON files and reads those files back to see what other
 * processes would see. The beacon publishes a record under its id, and calling poll() by hand
 * stands for one timer tick, so the tests count ticks instead of waiting; the last test lets the
 * message loop drive it. Load requests travel the other way: requestLoad() leaves a file for the
 * id, a later poll() takes it to onLoadRequest, and the completion puts the result in the record.
 * HeldRequests keeps those completions, so a test decides when a load ends.
 */
#include "SlotsFolderFixture.h"

#include <net/SlotBus/Beacon.h>
#include <net/SlotBus/SlotFiles.h>
#include <net/SlotBus/SlotList.h>

#include <memory>

namespace zb::slots
{
namespace
{
    using BeaconTest = testing::SlotsFolderTest;

    // Reads the record from disk, so an expectation on it proves that the beacon wrote the value
    // and doesn't merely hold it in memory.
    juce::var recordOf (const Beacon& b) { return readJsonFile (recordFile (b.getId())); }

    auto loadedPackage()
    {
        return []
        { return makeObject ({ { "pluginId", "bass-1" }, { "pluginName", "Deep Bass" }, { "version", 3 } }); };
    }

    // No poll() comes before the first read: the constructor itself must write the record.
    TEST_F (BeaconTest, freshBeaconIsListedAtOnceAndGoneAfterDestruction)
    {
        // Taken before construction, as the lower bound in the chain before <= since <= seen.
        auto before = juce::Time::currentTimeMillis();
        auto beacon = std::make_unique<Beacon> ("fx", loadedPackage());
        auto id = beacon->getId();

        EXPECT_TRUE (isValidSlotId (id));
        EXPECT_EQ (id.length(), 36);

        // The raw text is needed here, because a parsed record would no longer show whether it was
        // written on a single line.
        auto text = recordFile (id).loadFileAsString();
        EXPECT_FALSE (text.containsChar ('\n'));
        auto record = juce::JSON::parse (text);
        auto& props = record.getDynamicObject()->getProperties();
        juce::StringArray names;
        // JUCE keeps properties in the order they were parsed, so the joined names check the order
        // of the fields as well as their presence.
        for (auto& p : props)
            names.add (p.name.toString());
        EXPECT_EQ (names.joinIntoString (","), "id,kind,track,colour,pluginId,pluginName,version,seen,since,req,result");
        EXPECT_EQ (record["id"].toString(), id);
        EXPECT_EQ (record["kind"].toString(), "fx");
        EXPECT_EQ (record["track"].toString(), "");
        EXPECT_EQ (record["colour"].toString(), "");
        EXPECT_EQ (record["pluginId"].toString(), "bass-1");
        EXPECT_EQ (record["pluginName"].toString(), "Deep Bass");
        EXPECT_EQ ((int) record["version"], 3);
        EXPECT_GE ((juce::int64) record["since"], before);
        EXPECT_GE ((juce::int64) record["seen"], (juce::int64) record["since"]);
        EXPECT_EQ (record["req"].toString(), "");
        EXPECT_EQ (record["result"].toString(), "");

        auto live = listSlots();
        ASSERT_EQ (live.size(), 1);
        EXPECT_EQ (live[0]["id"].toString(), id);
        EXPECT_EQ (fileNames(), juce::StringArray (id + ".json")) << "no temporary file is left behind";

        // Leaves a request pending, so that destruction has two files to remove: the record and
        // the request.
        ASSERT_NE (requestLoad (id, makeObject ({ { "pluginId", "p" } })), "");
        beacon.reset();

        EXPECT_TRUE (fileNames().isEmpty());
        EXPECT_TRUE (listSlots().isEmpty());
    }

    TEST_F (BeaconTest, withoutStatusCallbackThePackageFieldsAreNull)
    {
        Beacon beacon ("instrument", nullptr);
        auto record = recordOf (beacon);
        // Reading a missing property also gives a void value, so this check tells a field written
        // as null from one left out.
        EXPECT_TRUE (record.hasProperty ("pluginId"));
        EXPECT_TRUE (record["pluginId"].isVoid());
        EXPECT_EQ (record["kind"].toString(), "instrument");
    }

    // The first three fields go into setTrack(); the last two are what the record must then hold.
    struct TrackCase
    {
        const char* name;
        juce::uint32 argb;
        bool hasColour;
        const char* track;
        const char* colour;
    };

    TEST_F (BeaconTest, trackNameAndColourReachTheRecordOnTheNextTick)
    {
        // The name is trimmed and the alpha byte dropped: 0x80000001 gives "#000001", and the
        // fully transparent 0x0000ff00 still gives "#00ff00". Only hasColour decides whether there
        // is a colour, so the second "Lead" must clear the "#abcdef" written just before it. Each
        // row differs from the one before, so each call is a real change.
        const TrackCase cases[] = {
            { "  Bass  ", 0xff00ff00, true, "Bass", "#00ff00" },
            { "Keys", 0x0000ff00, true, "Keys", "#00ff00" },
            { "Pad", 0x80000001, true, "Pad", "#000001" },
            { "Lead", 0xffabcdef, true, "Lead", "#abcdef" },
            { "Lead", 0xffabcdef, false, "Lead", "" },
            { "", 0, false, "", "" },
        };

        Beacon beacon ("instrument", nullptr);
        for (auto& c : cases)
        {
            beacon.setTrack (c.name, c.argb, c.hasColour);
            EXPECT_TRUE (beacon.dirty.load());
            beacon.poll();
            EXPECT_FALSE (beacon.dirty.load());

            auto record = recordOf (beacon);
            EXPECT_EQ (record["track"].toString(), c.track) << c.name;
            EXPECT_EQ (record["colour"].toString(), c.colour) << c.name;
        }
    }

    TEST_F (BeaconTest, unchangedRecordIsRewrittenEverySixthTick)
    {
        Beacon beacon ("fx", nullptr);
        // The constructor has already written the file; deleting it makes the next write visible
        // as the file's return.
        recordFile (beacon.getId()).deleteFile();

        for (int tick = 1; tick <= 5; ++tick)
        {
            beacon.poll();
            EXPECT_FALSE (recordFile (beacon.getId()).existsAsFile()) << tick;
        }
        beacon.poll();
        EXPECT_TRUE (recordFile (beacon.getId()).existsAsFile());

        // The sixth tick has just written, so only the dirty flag can explain a write on the very
        // next one.
        recordFile (beacon.getId()).deleteFile();
        beacon.dirty = true;
        beacon.poll();
        EXPECT_TRUE (recordFile (beacon.getId()).existsAsFile()) << "a change is written on the next tick";
    }

    /** A load handler that keeps each completion for the test to call. */
    struct HeldRequests
    {
        // The two lists run in parallel: completions[i] answers requests[i].
        juce::Array<juce::var> requests;
        std::vector<Beacon::Completion> completions;

        Beacon::LoadHandler handler()
        {
            // Captures this, so the HeldRequests must still exist whenever the beacon calls the
            // handler.
            return [this] (const juce::var& request, Beacon::Completion done)
            {
                requests.add (request);
                completions.push_back (std::move (done));
            };
        }
    };

    TEST_F (BeaconTest, loadRequestIsTakenOnTheNextTickAndAnswered)
    {
        // An empty answer means success and is recorded as "ok"; other text is an error message
        // and is recorded unchanged.
        struct Answer
        {
            const char* given;
            const char* result;
        };
        const Answer answers[] = { { "", "ok" }, { "This plugin needs a newer Zembroline.", "This plugin needs a newer Zembroline." } };

        for (auto& answer : answers)
        {
            Beacon beacon ("instrument", nullptr);
            HeldRequests held;
            beacon.onLoadRequest = held.handler();

            auto req = requestLoad (beacon.getId(), makeObject ({ { "pluginId", "bass-1" }, { "version", 2 }, { "name", "Bass" } }));
            ASSERT_NE (req, "");

            beacon.poll();

            EXPECT_FALSE (loadRequestFile (beacon.getId()).existsAsFile());
            ASSERT_EQ (held.requests.size(), 1);
            EXPECT_EQ (held.requests[0]["pluginId"].toString(), "bass-1");
            EXPECT_EQ (recordOf (beacon)["req"].toString(), req);
            EXPECT_EQ (recordOf (beacon)["result"].toString(), "loading");

            // The completion writes the record itself; no further tick is needed before the result
            // can be read.
            held.completions[0](answer.given);

            EXPECT_EQ (recordOf (beacon)["req"].toString(), req);
            EXPECT_EQ (recordOf (beacon)["result"].toString(), answer.result);
        }
    }

    TEST_F (BeaconTest, secondRequestWaitsUntilTheFirstCompletes)
    {
        Beacon beacon ("instrument", nullptr);
        HeldRequests held;
        beacon.onLoadRequest = held.handler();

        auto first = requestLoad (beacon.getId(), makeObject ({ { "pluginId", "one" } }));
        beacon.poll();
        // A slot has one request file, so the third request overwrites the second, which is never
        // delivered.
        auto second = requestLoad (beacon.getId(), makeObject ({ { "pluginId", "two" } }));
        auto third = requestLoad (beacon.getId(), makeObject ({ { "pluginId", "three" } }));

        beacon.poll();
        beacon.poll();
        EXPECT_EQ (held.requests.size(), 1);
        EXPECT_TRUE (loadRequestFile (beacon.getId()).existsAsFile()) << "untouched while busy";

        held.completions[0]("");
        beacon.poll();

        ASSERT_EQ (held.requests.size(), 2);
        EXPECT_EQ (held.requests[1]["pluginId"].toString(), "three") << "the newest request replaced the older file";
        EXPECT_EQ (recordOf (beacon)["req"].toString(), third);
        EXPECT_EQ (recordOf (beacon)["result"].toString(), "loading");

        // Calls the first completion again while the third request is loading. A completion counts
        // only for its own request, so the record must stay at "loading".
        held.completions[0]("late answer to the first request");
        EXPECT_EQ (recordOf (beacon)["result"].toString(), "loading") << "an answer for another request changes nothing";
        juce::ignoreUnused (first, second);
    }

    TEST_F (BeaconTest, unreadableOrUnhandledRequestsAreDeletedWithoutAnswer)
    {
        Beacon beacon ("instrument", nullptr);
        HeldRequests held;

        // The first text fails to parse; the others are valid JSON but not objects, which a
        // request must be.
        for (auto content : { "not json", "[\"an\",\"array\"]", "\"text\"" })
        {
            beacon.onLoadRequest = held.handler();
            loadRequestFile (beacon.getId()).replaceWithText (content);
            beacon.poll();
            EXPECT_FALSE (loadRequestFile (beacon.getId()).existsAsFile()) << content;
        }

        // Now the request is valid but nobody can take it; it is still removed, and its id never
        // reaches the record.
        beacon.onLoadRequest = nullptr;
        requestLoad (beacon.getId(), makeObject ({ { "pluginId", "p" } }));
        beacon.poll();
        EXPECT_FALSE (loadRequestFile (beacon.getId()).existsAsFile());

        EXPECT_TRUE (held.requests.isEmpty());
        EXPECT_EQ (recordOf (beacon)["req"].toString(), "");
        EXPECT_EQ (recordOf (beacon)["result"].toString(), "");
    }

    TEST_F (BeaconTest, completionAfterDestructionWritesNothing)
    {
        // Declared outside the inner scope so that the completion outlives its beacon.
        HeldRequests held;
        juce::String id;
        {
            Beacon beacon ("instrument", nullptr);
            id = beacon.getId();
            beacon.onLoadRequest = held.handler();
            requestLoad (id, makeObject ({ { "pluginId", "p" } }));
            beacon.poll();
        }
        ASSERT_EQ (held.completions.size(), 1u);

        // The late call must neither touch the destroyed beacon nor bring its record back, which
        // would list a slot that no longer exists.
        held.completions[0]("");

        EXPECT_FALSE (recordFile (id).existsAsFile());
        EXPECT_TRUE (fileNames().isEmpty());
    }

    TEST_F (BeaconTest, timerTicksOnTheMessageLoop)
    {
        // Nothing here calls poll(), so the answer can arrive only through the beacon's own timer.
        Beacon beacon ("instrument", nullptr);
        HeldRequests held;
        beacon.onLoadRequest = [&] (const juce::var& request, Beacon::Completion done)
        {
            held.requests.add (request);
            // Answered later from the message loop, as a slot host does after loading.
            juce::MessageManager::callAsync ([done]
                                             { done (""); });
        };

        auto req = requestLoad (beacon.getId(), makeObject ({ { "pluginId", "p" } }));

        EXPECT_TRUE (testing::pumpUntil ([&]
                                         { return recordOf (beacon)["result"].toString() == "ok"; },
                                         5000));
        EXPECT_EQ (recordOf (beacon)["req"].toString(), req);
        EXPECT_EQ (held.requests.size(), 1);
    }

} // namespace
} // namespace zb::slots
