/*
 * Drives the files_pick native through the toolkit's own file dialog: a request opens it, the test
 * presses its buttons, and the answer is read back by the request's number. Dialog and answers
 * move only while the message loop is pumped, so each step waits for its effect before the next.
 * Together the tests cover the ways a request can end: by a choice, by cancelling, by a newer
 * request that replaces it, and by the page being detached.
 */
#include "bridge/folders/GrantedPaths.h"
#include "bridge/tests/support/VirtualDisplay.h"
#include "files/tests/support/FilesFixture.h"

#include <juce_gui_basics/juce_gui_basics.h>

ZB_TEST_VIRTUAL_DISPLAY;

namespace zb
{
namespace
{
    using namespace zb::test;

    // Searches depth first and tests a child before its descendants, never the parent itself. With
    // no matcher, the first component of the type is taken.
    template <typename Type>
    Type* findChild (juce::Component& parent, const std::function<bool (Type&)>& matches = {})
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* typed = dynamic_cast<Type*> (child); typed != nullptr && (! matches || matches (*typed)))
                return typed;
            if (auto* deeper = findChild<Type> (*child, matches))
                return deeper;
        }
        return nullptr;
    }

    /** The chooser dialog on screen (the toolkit's own: there is no zenity or kdialog here). */
    juce::FileChooserDialogBox* openDialog()
    {
        auto& desktop = juce::Desktop::getInstance();
        // Goes backwards because the desktop keeps its front component last, so the dialog in
        // front is found first.
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)))
                return box;
        return nullptr;
    }

    void press (juce::Component& dialog, const juce::String& text)
    {
        auto* button = findChild<juce::TextButton> (dialog, [&] (juce::TextButton& b)
                                                    { return b.getButtonText() == text; });
        ASSERT_NE (button, nullptr) << text;
        // The click is posted as a message and takes effect only once the caller pumps. A button
        // that is not found ends only this function, not the test.
        button->triggerClick();
    }

    struct Pick : BridgeFixture, ::testing::Test
    {
        ScratchFolder outside;
    };

    TEST_F (Pick, ChosenFilesAreGrantedAndImportedAReplacedChooserNeverAnswers)
    {
        const auto wav = outside.folder.getChildFile ("picked.wav");
        writeWav (wav, { sine (0.1) });

        view->invoke ("files_pick", args ({ juce::JSON::parse (R"({"multiple":false})") }), 101);
        ASSERT_TRUE (pumpUntil ([]
                                { return openDialog() != nullptr; }));
        // The second request arrives while the first dialog is open and replaces it. Pumping lets
        // the old dialog go before the new one is looked up.
        view->invoke ("files_pick", args ({}), 102);
        pumpPending();

        auto* dialog = openDialog();
        ASSERT_NE (dialog, nullptr);
        auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
        ASSERT_NE (browser, nullptr);
        browser->setRoot (outside.folder);

        // The folder is listed on a background thread, and a listing that arrives can clear the
        // typed name: type it again until the dialog takes it.
        for (int attempt = 0; attempt < 10 && view->answersFor (102).empty() && openDialog() == dialog; ++attempt)
        {
            browser->setFileName (wav.getFileName());
            press (*dialog, "Open");
            pumpUntil ([&]
                       { return ! view->answersFor (102).empty(); },
                       1000);
        }

        // Exactly one answer, even if Open was pressed several times.
        ASSERT_TRUE (pumpUntil ([&]
                                { return view->answersFor (102).size() == 1; }));
        const auto items = view->answersFor (102).front();
        ASSERT_EQ (items.size(), 1) << json (items);
        EXPECT_EQ (items[0]["fileName"].toString(), "picked.wav");
        // The test never grants this path, so the grant comes from the choice in the dialog.
        EXPECT_TRUE (isGrantedPath (wav));
        // One more round gives the replaced request the chance to answer, which it must not.
        pumpPending();
        EXPECT_TRUE (view->answersFor (101).empty());
    }

    TEST_F (Pick, CancelAnswersAnEmptyArray)
    {
        // Blank patterns still open the dialog.
        view->invoke ("files_pick", args ({ juce::JSON::parse (R"({"patterns":"  "})") }), 201);
        ASSERT_TRUE (pumpUntil ([]
                                { return openDialog() != nullptr; }));
        press (*openDialog(), "Cancel");
        ASSERT_TRUE (pumpUntil ([&]
                                { return view->answersFor (201).size() == 1; }));
        // Cancelling does answer the request, with an empty array, so the page is not left
        // waiting.
        EXPECT_EQ (view->answersFor (201).front().size(), 0);
    }

    TEST_F (Pick, DetachDropsTheDialogUnanswered)
    {
        view->invoke ("files_pick", args ({}), 301);
        ASSERT_TRUE (pumpUntil ([]
                                { return openDialog() != nullptr; }));
        // Detaching closes the dialog, and unlike a cancel it leaves the request without an
        // answer.
        bridge.detach();
        pumpPending();
        EXPECT_EQ (openDialog(), nullptr);
        EXPECT_TRUE (view->answersFor (301).empty());
        // Restores the page for the fixture's teardown.
        bridge.attach (view.get(), nullptr);
    }
} // namespace
} // namespace zb
