/*
 * Renders drag cards and checks them by size, by single pixels and against stored PNGs, then shows
 * a ghost window on a virtual display, and last sends the drag_begin native requests that must not
 * start a drag. The card tests need only the pixel buffer that the renderer returns. The ghost
 * test moves the pointer and reads the window back through separate X connections, so it sees what
 * the server holds. The native tests go through the bridge fixture and compare its JSON answers.
 */
#include "XProbe.h"
#include "bridge/folders/GrantedPaths.h"
#include "bridge/tests/support/VirtualDisplay.h"
#include "files/drag/DragGhost.h"
#include "files/tests/support/FilesFixture.h"

#include <juce_gui_basics/juce_gui_basics.h>

ZB_TEST_VIRTUAL_DISPLAY;
ZB_TEST_MESSAGE_THREAD;
ZB_TEST_TEMP_HOME;

namespace zb
{
namespace
{
    using namespace zb::test;

    // Copies row by row because the card's rows are packed at width * 4 bytes, while the line
    // stride of a JUCE bitmap is JUCE's own choice. The bytes go over unchanged, so the card must
    // already use JUCE's in-memory ARGB layout and hold width * height * 4 bytes.
    juce::Image toImage (const DragImage& card)
    {
        juce::Image image (juce::Image::ARGB, card.width, card.height, true);
        juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < card.height; ++y)
            std::memcpy (data.getLinePointer (y), card.pixels.data() + (size_t) y * (size_t) card.width * 4, (size_t) card.width * 4);
        return image;
    }

    /** Compares with the golden PNG beside the tests; ZB_UPDATE_GOLDEN=1 writes it instead. */
    void expectGolden (const DragImage& card, const juce::String& name)
    {
        const auto golden = juce::File (ZB_SOURCE_TREE).getChildFile ("src/files/tests/drag/golden").getChildFile (name + ".png");
        const auto image = toImage (card);

        if (juce::SystemStats::getEnvironmentVariable ("ZB_UPDATE_GOLDEN", {}) == "1")
        {
            golden.getParentDirectory().createDirectory();
            // A JUCE FileOutputStream opens an existing file at its end, so without the delete the
            // new PNG would land behind the old one.
            golden.deleteFile();
            juce::FileOutputStream out (golden);
            juce::PNGImageFormat().writeImageToStream (image, out);
            // An update run ends before any comparison, so its pass says nothing about the
            // picture.
            return;
        }

        const auto expected = juce::ImageFileFormat::loadFrom (golden);
        ASSERT_TRUE (expected.isValid()) << "missing " << golden.getFullPathName();
        // Equal sizes are a precondition of the loop below, which reads both images at the same
        // coordinates. A failed assertion leaves only this function, so the caller goes on to its
        // next card.
        ASSERT_EQ (expected.getWidth(), image.getWidth());
        ASSERT_EQ (expected.getHeight(), image.getHeight());

        int differing = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto a = image.getPixelAt (x, y), b = expected.getPixelAt (x, y);
                // A pixel counts once, however many channels are off. A difference of 8 still
                // passes and 9 does not.
                if (std::abs (a.getRed() - b.getRed()) > 8 || std::abs (a.getGreen() - b.getGreen()) > 8 || std::abs (a.getBlue() - b.getBlue()) > 8
                    || std::abs (a.getAlpha() - b.getAlpha()) > 8)
                    ++differing;
            }
        // Half a percent of the pixels may differ, rounded down: a 300 by 76 card has 22800
        // pixels, so 114 may.
        EXPECT_LE (differing, image.getWidth() * image.getHeight() / 200) << name;
    }

    TEST (DragImage, SizesAndHotSpots)
    {
        // Sizes and hot spot are in scaled pixels: (32, 38) at scale 2 is the (16, 19) that the
        // ghost test relies on at scale 1.
        const auto oneLine = renderDragImage ("", "", 2.0f);
        EXPECT_EQ (oneLine.width, 300);
        EXPECT_EQ (oneLine.height, 76);
        EXPECT_EQ (oneLine.hotX, 32);
        EXPECT_EQ (oneLine.hotY, 38);
        EXPECT_EQ (oneLine.pixels.size(), (size_t) 300 * 76 * 4);

        // Text this long runs into the greatest width, 340 at scale 1. The second line raises the
        // height from 38 to 46, and the hot spot stays at half the height.
        const auto wide = renderDragImage (std::string (200, 'W'), "meta", 1.0f);
        EXPECT_EQ (wide.width, 340);
        EXPECT_EQ (wide.height, 46);
        EXPECT_EQ (wide.hotY, 23);

        // The corner outside the rounded card stays clear; the card itself is nearly opaque.
        EXPECT_EQ (oneLine.pixels[3], 0);
        // Row 38, column 150 is pixel 11550, so its bytes start at 46200. The fourth byte of a
        // pixel is its alpha.
        const size_t middle = ((size_t) 38 * 300 + 150) * 4;
        EXPECT_GE (oneLine.pixels[middle + 3], 0xe8);
    }

    TEST (DragImage, Golden)
    {
        // The escapes spell a dash and middle dots in UTF-8. The space behind each one also ends
        // it, since a hex digit there would be read as part of the escape.
        expectGolden (renderDragImage ("Night Drive \xe2\x80\x94 120 BPM", "WAV \xc2\xb7 24-bit \xc2\xb7 48 kHz", 1.0f), "card-two-lines");
        expectGolden (renderDragImage ("", "", 2.0f), "card-audio-2x");
        expectGolden (renderDragImage (std::string (200, 'a'), "", 1.0f), "card-ellipsis");
    }

    TEST (DragGhost, FollowsThePointerWithoutTakingInput)
    {
        // The pointer is placed first, so the ghost's position straight after construction can be
        // predicted.
        warpPointer (400, 300);
        DragGhost ghost (renderDragImage ("Beat", "", 1.0f));
        ASSERT_TRUE (ghost.isShown());

        auto facts = probeWindow (ghost.windowId());
        EXPECT_TRUE (facts.viewable);
        EXPECT_TRUE (facts.overrideRedirect);
        EXPECT_EQ (facts.depth, 32);
        // No input rectangles means that pointer events pass through to the window below. The
        // probe starts this field at -1, so 0 is a real answer from the server.
        EXPECT_EQ (facts.inputRectangles, 0);
        // The window's corner is the pointer minus the hot spot, here (384, 281).
        EXPECT_EQ (facts.x, 400 - 16);
        EXPECT_EQ (facts.y, 300 - 19);

        warpPointer (700, 500);
        ghost.moveToCursor();
        facts = probeWindow (ghost.windowId());
        EXPECT_EQ (facts.x, 700 - 16);
        EXPECT_EQ (facts.y, 500 - 19);

        const auto id = ghost.windowId();
        {
            // A card without pixels shows no ghost. The inner scope destroys this one before the
            // probe, which proves that the first ghost's window outlives it.
            DragGhost gone (DragImage {});
            EXPECT_FALSE (gone.isShown());
        }
        EXPECT_TRUE (probeWindow (id).exists);
    }

    struct DragNative : BridgeFixture, ::testing::Test
    {
    };

    TEST_F (DragNative, NothingReadyWithoutAvailableFilesOrAPage)
    {
        const ScratchFolder scratch;
        const auto stranger = scratch.folder.getChildFile ("stranger.wav");
        stranger.replaceWithText ("x");
        // Neither path counts as available: one is a folder and the other was never granted.
        const auto request = juce::JSON::parse (juce::String ("{\"paths\": ") + json (pathList ({ scratch.folder, stranger })) + "}");
        EXPECT_EQ (json (call ("drag_begin", args ({ request }))), json (juce::JSON::parse (R"({"ok":false,"error":"Nothing ready to drag yet."})")));

        // With the file granted, the detached page is the one reason left for the second refusal.
        grantPath (stranger.getFullPathName());
        const auto granted = juce::JSON::parse (juce::String ("{\"paths\": ") + json (pathList ({ stranger })) + "}");
        bridge.detach();
        std::vector<juce::var> answers;
        // The native is called directly because the page is detached. Nothing is pumped before the
        // count, so the answer has to come within the call.
        bridge.natives["drag_begin"](args ({ granted }), [&] (juce::var a)
                                     { answers.push_back (a); });
        ASSERT_EQ (answers.size(), 1u);
        EXPECT_EQ (answers[0]["error"].toString(), "Nothing ready to drag yet.");
        // Attached again so that the fixture is torn down with its page in place.
        bridge.attach (view.get(), nullptr);
    }

    TEST_F (DragNative, WithoutAWindowToDragFromTheDragDoesNotStart)
    {
        const ScratchFolder scratch;
        const auto file = scratch.folder.getChildFile ("ok.wav");
        file.replaceWithText ("x");
        grantPath (file.getFullPathName());
        const auto request = juce::JSON::parse (juce::String ("{\"paths\": ") + json (pathList ({ file })) + ", \"label\": \"Beat\"}");
        // The file is granted and the page attached, so the request gets past both refusals above.
        // The failed start then answers without an error text and sends no dragResult event.
        EXPECT_EQ (json (call ("drag_begin", args ({ request }))), json (juce::JSON::parse (R"({"ok":false})")));
        EXPECT_TRUE (view->eventsNamed ("dragResult").empty());
    }
} // namespace
} // namespace zb
