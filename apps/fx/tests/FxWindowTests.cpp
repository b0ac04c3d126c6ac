// The FX slot's window as a DAW opens it, on a private X display: the editor at its default
// size, its face's web-view helper started from inside the bundle, and gone with the window.

#include "PluginHost.h"

#include "slot/tests/support/Vst3Slots.h"

#include "bridge/tests/support/MessagePump.h"
#include "bridge/tests/support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

ZB_TEST_VIRTUAL_DISPLAY;

namespace
{
/** Torn down before the display: the plug-in's own framework copy keeps its connection to the
    display until the process ends, and losing the server first ends the process with an X I/O
    error. The result is known by then; the process ends with it. */
class ExitBeforeTheDisplayCloses : public ::testing::Environment
{
public:
    void TearDown() override
    {
        std::fflush (nullptr);
        std::_Exit (::testing::UnitTest::GetInstance()->Passed() ? 0 : 1);
    }
};
[[maybe_unused]] const auto* const exitEnvironment = ::testing::AddGlobalTestEnvironment (new ExitBeforeTheDisplayCloses());
} // namespace

namespace
{
/** Running processes whose program is the face's helper inside the bundle. */
int helpersFrom (const juce::String& bundle)
{
    int found = 0;
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        if (! entry.getFileName().containsOnly ("0123456789"))
            continue;
        std::error_code error;
        const auto exe = std::filesystem::read_symlink (entry.getChildFile ("exe").getFullPathName().toStdString(), error);
        if (! error && juce::String (exe.string()).startsWith (bundle) && exe.filename() == "zembroline-webview")
            ++found;
    }
    return found;
}

TEST (FxWindow, opensItsFaceFromTheBundleAndClosesIt)
{
    slottest::TempFolders folders;
    juce::String error;
    auto plugin = zb::pluginhost::loadPlugin (slottest::bundleFrom ("ZB_FX_VST3"), 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_TRUE (plugin->hasEditor());
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 760);
        EXPECT_EQ (editor->getHeight(), 640);
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        EXPECT_TRUE (zb::test::pumpUntil ([]
                                          { return helpersFrom (slottest::bundleFrom ("ZB_FX_VST3")) == 1; },
                                          20000));
        zb::test::pumpUntil ([]
                             { return false; },
                             2000);
        const auto shot = juce::File (ZB_FX_WINDOW_OUTPUT).getChildFile ("fx-vst3-window.png");
        shot.getParentDirectory().createDirectory();
        juce::ChildProcess import;
        if (import.start (juce::StringArray { "import", "-display", juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}), "-window", "root", "-crop", "760x640+0+0", shot.getFullPathName() }))
            import.waitForProcessToFinish (20000);
    }
    EXPECT_TRUE (zb::test::pumpUntil ([]
                                      { return helpersFrom (slottest::bundleFrom ("ZB_FX_VST3")) == 0; },
                                      10000));
}

} // namespace
