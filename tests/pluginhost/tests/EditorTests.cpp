#include "HostFixture.h"

#include "bridge/tests/support/MessagePump.h"
#include "bridge/tests/support/VirtualDisplay.h"

#include <fstream>
#include <sstream>

// The display exists before any test loads the plug-in: a JUCE that found none when it first
// looked never looks again.
ZB_TEST_VIRTUAL_DISPLAY;

namespace zb::pluginhost
{
namespace
{
    /** The ids of this process's live children whose program name begins with the text. */
    std::vector<int> childrenNamed (const juce::String& name)
    {
        std::vector<int> found;
        for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
        {
            std::ifstream in ((entry.getFullPathName() + "/stat").toStdString());
            std::stringstream text;
            text << in.rdbuf();
            const juce::String stat (text.str());
            const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");
            const auto command = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
            if (fields.size() > 1 && fields[0] != "Z" && fields[1].getIntValue() == (int) ::getpid() && command.startsWith (name))
                found.push_back (entry.getFileName().getIntValue());
        }
        return found;
    }
} // namespace

TEST_F (HostedPlugin, OpensItsEditorInAWindowAndClosesItWithoutLeavingProcesses)
{
    if (! plugin->hasEditor())
        GTEST_SKIP() << "the plug-in has no editor";

    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_GT (editor->getWidth(), 0);
        EXPECT_GT (editor->getHeight(), 0);
        editor->addToDesktop (0);
        editor->setVisible (true);

        // The web-view editor starts its helper process from the bundle.
        EXPECT_TRUE (test::pumpUntil ([]
                                      { return ! childrenNamed ("zembroline-web").empty(); },
                                      5000));
        test::pumpUntil ([]
                         { return false; },
                         1000);
    }

    EXPECT_TRUE (test::pumpUntil ([]
                                  { return childrenNamed ("zembroline-web").empty(); },
                                  5000));
}
} // namespace zb::pluginhost
