#include "bridge/core/DropForwarder.h"
#include "bridge/folders/AppFolders.h"
#include "bridge/stores/PreparedStore.h"
#include "files/imports/FileGate.h"
#include "files/tests/support/FilesFixture.h"

ZB_TEST_MESSAGE_THREAD;
ZB_TEST_TEMP_HOME;

namespace zb
{
namespace
{
    using namespace zb::test;

    struct Drops : BridgeFixture, ::testing::Test
    {
        ScratchFolder outside;
        juce::int64 now = 1000;
        float scale = 1.25f;
        DropForwarder target { bridge, [this]
                               { return scale; },
                               [this]
                               { return now; } };

        std::vector<juce::var> dragOvers() const { return view->eventsNamed ("dragOver"); }
        void TearDown() override { sessionFolder ({}).deleteRecursively(); }
    };

    TEST_F (Drops, DropIsGrantedImportedAndSentInPagePixels)
    {
        const auto wav = outside.folder.getChildFile ("take.wav");
        writeWav (wav, { sine (0.2) });
        const auto odd = outside.folder.getChildFile ("notes.doc");
        odd.replaceWithText ("x");
        const auto prepared = outside.folder.getChildFile ("mine.wav");
        prepared.replaceWithText ("x");
        PreparedStore::instance().put (prepared.getFullPathName(), "asset-3");

        ASSERT_FALSE (isAvailableFile (odd.getFullPathName()));
        target.filesDropped ({ wav.getFullPathName(), outside.folder.getFullPathName(), odd.getFullPathName(), prepared.getFullPathName() }, { 500, 250 });

        // Granted at once, folders and refused files included.
        EXPECT_TRUE (isAvailableFile (odd.getFullPathName()));
        ASSERT_EQ (dragOvers().size(), 1u);
        EXPECT_EQ (json (dragOvers()[0]), json (juce::JSON::parse (R"({"x":0,"y":0,"active":false})")));

        ASSERT_TRUE (pumpUntil ([&]
                                { return ! view->eventsNamed ("drop").empty(); }));
        const auto drop = view->eventsNamed ("drop")[0];
        EXPECT_EQ ((int) drop["x"], 400);
        EXPECT_EQ ((int) drop["y"], 200);
        ASSERT_EQ (drop["items"].size(), 3);
        EXPECT_EQ (drop["items"][0]["kind"].toString(), "audio");
        EXPECT_EQ (drop["items"][1]["error"].toString(), "Zembroline can't use .doc files. Drop audio, MIDI, video, images or text.");
        EXPECT_EQ (drop["items"][2]["existingAssetId"].toString(), "asset-3");
        EXPECT_EQ (juce::StringArray (drop.getDynamicObject()->getProperties().getName (0).toString(),
                                      drop.getDynamicObject()->getProperties().getName (1).toString(),
                                      drop.getDynamicObject()->getProperties().getName (2).toString()),
                   juce::StringArray ("items", "x", "y"));
    }

    TEST_F (Drops, OnlyFoldersGiveAnEmptyDrop)
    {
        target.filesDropped ({ outside.folder.getFullPathName() }, { 10, 10 });
        ASSERT_TRUE (pumpUntil ([&]
                                { return ! view->eventsNamed ("drop").empty(); }));
        EXPECT_EQ (view->eventsNamed ("drop")[0]["items"].size(), 0);
    }

    TEST_F (Drops, HoverMovesAreThinnedAndLeavingClearsOnce)
    {
        target.dragEnter ({ 100, 50 });
        for (int i = 0; i < 100; ++i)
        {
            now += 10;
            target.dragMove ({ 100 + i, 50 });
        }
        target.dragExit();

        const auto events = dragOvers();
        ASSERT_GE (events.size(), 3u);
        EXPECT_EQ (json (events.front()), json (juce::JSON::parse (R"({"x":80,"y":40,"active":true})")));
        EXPECT_EQ (json (events.back()), json (juce::JSON::parse (R"({"x":0,"y":0,"active":false})")));
        // Enter, exit and one move in every 40 ms of the second.
        EXPECT_EQ (events.size(), 2u + 25u);
    }

    TEST_F (Drops, HalvesRoundToEven)
    {
        scale = 2.0f;
        EXPECT_EQ (target.toPage ({ 5, 7 }), juce::Point<int> (2, 4));
        EXPECT_EQ (target.toPage ({ 3, 1 }), juce::Point<int> (2, 0));
    }

    TEST_F (Drops, HiddenPageLosesTheEventsButTheImportHappens)
    {
        const auto wav = outside.folder.getChildFile ("hidden.wav");
        wav.replaceWithText ("x");
        view->showing = false;
        target.filesDropped ({ wav.getFullPathName() }, { 1, 1 });
        ASSERT_TRUE (pumpUntil ([&]
                                { return sessionFolder ({}).getChildFile ("files/hidden.wav").existsAsFile(); }));
        pumpPending();
        EXPECT_TRUE (view->eventsNamed ("drop").empty());
        EXPECT_TRUE (dragOvers().empty());
    }

    TEST_F (Drops, DragOutFolderChoice)
    {
        const auto chosen = outside.folder.getChildFile ("DragHere");
        chosen.createDirectory();
        EXPECT_EQ (Bridge::DragOutFolderChosen::run (chosen)["path"].toString(), chosen.getFullPathName());
        EXPECT_EQ (Bridge::DragOutFolderChosen::run (juce::File())["path"].toString(), chosen.getFullPathName());
        EXPECT_EQ (Bridge::DragOutFolderChosen::run (TempHomeEnvironment::home())["error"].toString(),
                   "Choose a folder of its own for drag-out files, not your home folder.");
        EXPECT_EQ (Bridge::DragOutFolderChosen::run (juce::File ("/"))["error"].toString(),
                   "Choose a folder of its own for drag-out files, not your home folder.");
    }
} // namespace
} // namespace zb
