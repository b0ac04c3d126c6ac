/*
 * Checks how a path becomes a file URI and how the two reveal command lines carry it, without
 * running them, then checks that the files_reveal native answers ok for paths that lead nowhere.
 */
#include "files/natives/Reveal.h"
#include "files/tests/support/FilesFixture.h"

ZB_TEST_MESSAGE_THREAD;
ZB_TEST_TEMP_HOME;

namespace zb
{
namespace
{
    using namespace zb::test;

    TEST (Reveal, CommandsCarryThePathAsOneEscapedArgument)
    {
        const juce::File item (juce::CharPointer_UTF8 ("/tmp/a b'c\"$(x)/\xc3\xa9.wav"));
        EXPECT_EQ (fileUri (item), "file:///tmp/a%20b%27c%22%24%28x%29/%C3%A9.wav");

        const auto show = showItemsCommand (item);
        EXPECT_EQ (show[0], "gdbus");
        EXPECT_TRUE (show.contains ("org.freedesktop.FileManager1.ShowItems"));
        EXPECT_TRUE (show.contains ("['" + fileUri (item) + "']"));

        // The folder command names the parent, so the URI ends at "$(x)" and the .wav name is
        // gone.
        const auto open = openFolderCommand (item);
        EXPECT_EQ (open, juce::StringArray ("xdg-open", "file:///tmp/a%20b%27c%22%24%28x%29"));
    }

    struct RevealNative : BridgeFixture, ::testing::Test
    {
    };

    TEST_F (RevealNative, AlwaysAnswersOk)
    {
        // A missing absolute path, a relative path and a void value must all give the same answer.
        for (const auto& what : { juce::var ("/made/up/path.wav"), juce::var ("relative"), juce::var() })
            EXPECT_EQ (json (call ("files_reveal", args ({ what }))), json (juce::JSON::parse (R"({"ok":true})")));
    }
} // namespace
} // namespace zb
