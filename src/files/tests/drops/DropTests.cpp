/*
 * Drops files on the bridge, and then on a real editor, and checks the events the page receives
 * against the files that appear in the session folder. A drop imports in the background and
 * reports once the message loop runs, so each test pumps until the event or the copied file is
 * there. Tests that expect no event wait for the copy instead, then pump once more before they
 * look.
 */
#include "audio/processor/ZembrolineProcessor.h"
#include "bridge/editor/ZembrolineEditor.h"
#include "bridge/folders/AppFolders.h"
#include "bridge/stores/PreparedStore.h"
#include "bridge/stores/SettingsStore.h"
#include "bridge/tests/support/VirtualDisplay.h"
#include "files/imports/FileGate.h"
#include "files/tests/support/FilesFixture.h"

ZB_TEST_VIRTUAL_DISPLAY;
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
        // These tests share the session folder of the empty id. A copy left behind would make a
        // later import of the same name take a numbered sibling.
        void TearDown() override { sessionFolder ({}).deleteRecursively(); }
    };

    TEST_F (Drops, OnlyFoldersGiveAnEmptyDrop)
    {
        // A folder gives no item, yet the drop is still reported, with its position unchanged.
        bridge.handleDrop ({ outside.folder.getFullPathName() }, 10, 12);
        ASSERT_TRUE (pumpUntil ([&]
                                { return ! view->eventsNamed ("drop").empty(); }));
        EXPECT_EQ (json (view->eventsNamed ("drop")[0]), json (juce::JSON::parse (R"({"items":[],"x":10,"y":12})")));
    }

    TEST_F (Drops, HiddenPageLosesTheEventButTheImportHappens)
    {
        const auto wav = outside.folder.getChildFile ("hidden.wav");
        wav.replaceWithText ("x");
        // A page that is not showing gets no event, but the copy into the session folder does not
        // depend on it.
        view->showing = false;
        bridge.handleDrop ({ wav.getFullPathName() }, 1, 1);
        ASSERT_TRUE (pumpUntil ([&]
                                { return sessionFolder ({}).getChildFile ("files/hidden.wav").existsAsFile(); }));
        // The copy proves only that the import ran. Pumping again gives a wrongly sent event the
        // chance to arrive.
        pumpPending();
        EXPECT_TRUE (view->eventsNamed ("drop").empty());
    }

    TEST_F (Drops, NoEventOnceTheBridgeIsGone)
    {
        const auto wav = outside.folder.getChildFile ("late.wav");
        wav.replaceWithText ("x");
        bridge.handleDrop ({ wav.getFullPathName() }, 1, 1);
        // Cleared before the message loop is pumped, so the code that would report the finished
        // import finds the bridge gone.
        bridge.alive->store (false);
        ASSERT_TRUE (pumpUntil ([&]
                                { return sessionFolder ({}).getChildFile ("files/late.wav").existsAsFile(); }));
        pumpPending();
        EXPECT_TRUE (view->eventsNamed ("drop").empty());
        // Set back so that the fixture's teardown meets a live bridge.
        bridge.alive->store (true);
    }

    /** The real editor's drop target, with the page's side recorded. */
    struct EditorDrops : NativesInstalled, ::testing::Test
    {
        ScratchFolder outside;
        ZembrolineProcessor processor;

        // Runs before the members are destroyed, so the processor can still give its session id.
        void TearDown() override { sessionFolder (processor.getLocalSessionId()).deleteRecursively(); }
    };

    TEST_F (EditorDrops, DroppedFilesArriveAsItemsAtPagePixels)
    {
#ifdef ZB_WEBHELPER_PROGRAM
        BrowserView::setHelperProgramForTesting (juce::File (ZB_WEBHELPER_PROGRAM));
#endif
        // Editor points are divided by this scale to get page pixels: (100, 50) becomes (80, 40)
        // and (500, 250) becomes (400, 200).
        SettingsStore::instance().set ("uiScale", 1.25);
        ZembrolineEditor editor (processor);
        auto& bridge = processor.getBridge();
        RecordingWebView page (bridge.addTo ({}));
        // Attached after the editor is built, so events go to the recording page.
        bridge.attach (&page, nullptr);

        const auto wav = outside.folder.getChildFile ("take.wav");
        writeWav (wav, { sine (0.2) });
        const auto odd = outside.folder.getChildFile ("notes.doc");
        odd.replaceWithText ("x");
        const auto prepared = outside.folder.getChildFile ("mine.wav");
        prepared.replaceWithText ("x");
        // A path known to this store is answered with its asset id, so the item needs no import.
        PreparedStore::instance().put (prepared.getFullPathName(), "asset-3");

        editor.fileDragEnter ({ wav.getFullPathName() }, 100, 50);
        editor.filesDropped ({ wav.getFullPathName(), outside.folder.getFullPathName(), odd.getFullPathName(), prepared.getFullPathName() }, 500, 250);
        // Checked before any pumping: the drop itself makes the file available, even one whose
        // type the import refuses.
        EXPECT_TRUE (isAvailableFile (odd.getFullPathName()));

        ASSERT_TRUE (pumpUntil ([&]
                                { return ! page.eventsNamed ("drop").empty(); }));
        const auto overs = page.eventsNamed ("dragOver");
        // One event comes from the drag entering and one from the drop, which ends the hover with
        // inactive zeros.
        ASSERT_EQ (overs.size(), 2u);
        EXPECT_EQ (json (overs[0]), json (juce::JSON::parse (R"({"x":80,"y":40,"active":true})")));
        EXPECT_EQ (json (overs[1]), json (juce::JSON::parse (R"({"x":0,"y":0,"active":false})")));

        const auto drop = page.eventsNamed ("drop")[0];
        EXPECT_EQ ((int) drop["x"], 400);
        EXPECT_EQ ((int) drop["y"], 200);
        // Four paths give three items in the order of the drop, because the folder is left out.
        ASSERT_EQ (drop["items"].size(), 3);
        EXPECT_EQ (drop["items"][0]["kind"].toString(), "audio");
        // The item points to the copy in the session folder, not to the file that was dropped.
        EXPECT_EQ (drop["items"][0]["path"].toString(), sessionFolder (processor.getLocalSessionId()).getChildFile ("files/take.wav").getFullPathName());
        EXPECT_EQ (drop["items"][1]["error"].toString(), "Zembroline can't use .doc files. Drop audio, MIDI, video, images or text.");
        EXPECT_EQ (drop["items"][2]["existingAssetId"].toString(), "asset-3");

        // The page is destroyed before the editor and the processor, so the bridge has to let go
        // of it first.
        bridge.detach();
#ifdef ZB_WEBHELPER_PROGRAM
        BrowserView::setHelperProgramForTesting ({});
#endif
    }
} // namespace
} // namespace zb
