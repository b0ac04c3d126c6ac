#include "EditorFixture.h"

namespace editortest
{
TEST_F (EditorTest, theSignInPageOpensOnlyForAWebAddress)
{
    struct Case
    {
        const char* answer;
        const char* opens; // nullptr: nothing opens
    };
    const Case cases[] = {
        { R"({"completeUrl":"https://auth.example/device?code=AB","url":"https://auth.example/device"})", "https://auth.example/device?code=AB" },
        { R"({"url":"HTTPS://auth.example/device"})", "HTTPS://auth.example/device" },
        { R"({"completeUrl":"","url":"https://auth.example/d"})", "https://auth.example/d" },
        { R"({"completeUrl":"file:///home/user/.ssh/id_rsa"})", nullptr },
        { R"({"completeUrl":"http://auth.example/device"})", nullptr },
        { R"({"url":"/usr/bin/xterm"})", nullptr },
        { R"({})", nullptr },
    };
    for (const auto& c : cases)
    {
        opened.clear();
        EXPECT_EQ (zbhost::HostEditor::openSignInPage (juce::JSON::parse (c.answer)), c.opens != nullptr) << c.answer;
        EXPECT_EQ (opened, c.opens != nullptr ? juce::StringArray (c.opens) : juce::StringArray()) << c.answer;
    }
}

TEST_F (EditorTest, signedOutTheAccountShowsTheSignInWordingOnBothSides)
{
    zbhost::FxProcessor p;
    auto editor = open (p);
    const auto init = lastFace->callOnce ("zbInit");
    const auto account = init["account"];
    EXPECT_EQ (account["state"].toString(), "signed-out");
    EXPECT_EQ (account["code"].toString(), "");
    EXPECT_EQ (account["who"].toString(), "");
    EXPECT_FALSE ((bool) account["running"]);
    EXPECT_TRUE (account["audioLine"].toString().endsWith (" audio files. Click to audition, drag a saved one into your DAW."));
    auto& c = editor->getNativeControls();
    EXPECT_EQ (c.accountButton.getButtonText(), "Sign in");
    EXPECT_TRUE (c.accountButton.isEnabled());
    EXPECT_EQ (c.accountLine.getText(), "Sign in to get the plugins you build on Zembroline.");

    // zbInit doesn't count as telling: the first refresh with the face sends the account.
    lastFace->events.clear();
    editor->refreshAccount();
    ASSERT_EQ (lastFace->eventsNamed ("zbAccount").size(), 1u);
    EXPECT_EQ (json (lastFace->eventsNamed ("zbAccount")[0]), json (account));
    editor->refreshAccount();
    EXPECT_EQ (lastFace->eventsNamed ("zbAccount").size(), 1u);
}

} // namespace editortest
