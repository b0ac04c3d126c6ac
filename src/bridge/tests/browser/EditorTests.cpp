/*
 * Opens real editors on a processor and checks their window size, their answer to a page that asks
 * for another scale, and the granting of dropped files. The scale travels through the settings
 * store: a test writes it first, then builds an editor, which sizes itself from it at
 * construction. The fixture names the helper program before a test body can build an editor and
 * clears it afterwards.
 */
#include "bridge/editor/ZembrolineEditor.h"
#include "bridge/folders/GrantedPaths.h"
#include "bridge/stores/SettingsStore.h"
#include "bridge/tests/support/MessagePump.h"
#include "bridge/tests/support/TempHome.h"

#include "audio/processor/ZembrolineProcessor.h"
#include "bridge/core/Bridge.h"

#include <gtest/gtest.h>

namespace zb
{
namespace
{
    struct EditorFixture : ::testing::Test
    {
        EditorFixture() { BrowserView::setHelperProgramForTesting (juce::File (ZB_WEBHELPER_PROGRAM)); }
        ~EditorFixture() override { BrowserView::setHelperProgramForTesting ({}); }

        ZembrolineProcessor processor;
    };
} // namespace

TEST_F (EditorFixture, TheSavedUiScaleSizesTheWindowAndOutOfRangeValuesGiveTheDefault)
{
    // The size at scale 1 is 1200 by 760, so 0.85 gives 1020 by 646. A saved 0.8 or 1.3 is
    // replaced by scale 1, not moved to the nearest limit.
    const std::pair<juce::var, juce::Rectangle<int>> cases[] = {
        { 0.85, { 1020, 646 } },
        { 1.25, { 1500, 950 } },
        { 0.8, { 1200, 760 } },
        { 1.3, { 1200, 760 } },
        { juce::var(), { 1200, 760 } },
        { "abc", { 1200, 760 } },
    };
    for (const auto& [saved, size] : cases)
    {
        SettingsStore::instance().set ("uiScale", saved);
        ZembrolineEditor editor (processor);
        EXPECT_EQ (editor.getWidth(), size.getWidth()) << saved.toString();
        EXPECT_EQ (editor.getHeight(), size.getHeight()) << saved.toString();
        ASSERT_NE (editor.getWebView(), nullptr);
        EXPECT_EQ (editor.getWebView()->getBounds(), editor.getLocalBounds());
    }
}

TEST_F (EditorFixture, ThePagesScaleResizesTheOpenEditorOnly)
{
    SettingsStore::instance().set ("uiScale", 1.0);
    auto& bridge = processor.getBridge();
    juce::var answer;
    {
        ZembrolineEditor editor (processor);
        // The native answers through the callback before it returns, so the answer can be read at
        // once. Here 2 is clamped to 1.25, unlike a saved value that is out of range.
        bridge.natives.at ("ui_setScale") ({ 2 }, [&] (juce::var a)
                                           { answer = a; });
        EXPECT_EQ (answer["scale"], juce::var (1.25f));
        EXPECT_EQ (editor.getWidth(), 1500);
        EXPECT_EQ (editor.getHeight(), 950);
    }
    // No editor: only the setting changes.
    bridge.natives.at ("ui_setScale") ({ 0.9 }, [&] (juce::var a)
                                       { answer = a; });
    EXPECT_NEAR ((double) SettingsStore::instance().get ("uiScale", 0), 0.9, 1e-6);
}

TEST_F (EditorFixture, DroppedFilesAreGrantedBeforeTheBridgeSeesThem)
{
    SettingsStore::instance().set ("uiScale", 1.25);
    ZembrolineEditor editor (processor);
    const auto file = test::TempHomeEnvironment::home().getChildFile ("dropped.wav");
    file.replaceWithText ("RIFF");
    // The file has to start out ungranted, or the check after the drop would prove nothing.
    ASSERT_FALSE (isGrantedPath (file));

    editor.filesDropped ({ file.getFullPathName() }, 500, 250);
    EXPECT_TRUE (isGrantedPath (file));
}
} // namespace zb
