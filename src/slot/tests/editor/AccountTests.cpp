/*
 * Checks the account side of the slot window: which sign-in addresses reach the browser, how the
 * signed-out, pending and signed-in states are worded, and what a sync report sets off. The
 * AccountTexts tests feed parsed JSON straight to nativeAccountTexts and accountObjectFor, so they
 * need no editor. The EditorTest ones rely on the fixture and read their results from recorded
 * browser launches, the face's events or the native controls. The account that zbInit answers and
 * the one in the zbAccount event are expected to be the same object.
 */
#include "EditorFixture.h"

#include "slot/editor/AccountView.h"

namespace editortest
{
// completeUrl wins when both addresses are there, and url is the fallback when completeUrl is
// empty or absent. The scheme has to be https, in upper or lower case: http, file and a bare path
// open nothing.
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
        // The whole list is compared below, so launches from the case before must be gone.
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
    // The count in front is left unchecked: the audio index is process-wide, so its size depends
    // on the tests that ran earlier.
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
    // The account hasn't changed since the last refresh, so no second event goes out and the count
    // stays at 1.
    editor->refreshAccount();
    EXPECT_EQ (lastFace->eventsNamed ("zbAccount").size(), 1u);
}

} // namespace editortest

namespace editortest
{
namespace
{
    juce::var state (const char* json)
    {
        return juce::JSON::parse (json);
    }
} // namespace

TEST (AccountTexts, eachStateHasItsButtonAndLineOnTheNativeSide)
{
    zbhost::SyncReport report;
    report.added = 2;
    zbhost::SyncReport audioFailed;
    audioFailed.audioLine = "Couldn't refresh your audio.";
    struct Case
    {
        const char* state;
        bool running, audioMode;
        // Points at one of the two reports above, which must outlive the table.
        const zbhost::SyncReport* report;
        const char *button, *line;
        bool enabled;
    };
    // The email is preferred to the name. A running sync replaces the report's line and disables
    // the button. In audio mode the report's audioLine comes first; without one the line is built
    // from the count, 7 here.
    const Case cases[] = {
        { R"({"state":"signed-out"})", false, false, &report, "Sign in", "Sign in to get the plugins you build on Zembroline.", true },
        { R"({"state":"pending","code":"WXYZ-1234"})", false, false, &report, "Cancel", "Finish signing in in your browser. Code: WXYZ-1234", true },
        { R"({"state":"pending"})", false, false, &report, "Cancel", "Finish signing in in your browser...", true },
        { R"({"state":"signed-in","user":{"name":"Ann","email":"ann@example.com"}})", false, false, &report, "Sync", "Signed in as ann@example.com. My plugins: 2 new.", true },
        { R"({"state":"signed-in","user":{"name":"Ann"}})", true, false, &report, "Syncing...", "Signed in as Ann. Syncing...", false },
        { R"({"state":"signed-in"})", false, true, &report, "Sync", "7 audio files. Click to audition; drag a saved one into your DAW.", true },
        { R"({"state":"signed-in","user":{"name":""}})", false, true, &audioFailed, "Sync", "Couldn't refresh your audio.", true },
    };
    for (const auto& c : cases)
    {
        const auto texts = zbhost::nativeAccountTexts (state (c.state), c.running, *c.report, c.audioMode, 7);
        EXPECT_EQ (texts.button, c.button) << c.state;
        EXPECT_EQ (texts.line, c.line) << c.state;
        EXPECT_EQ (texts.enabled, c.enabled) << c.state;
    }
}

TEST (AccountTexts, theFacesAccountObjectCarriesEveryField)
{
    zbhost::SyncReport report;
    report.error = "Couldn't reach Zembroline.";
    // The code "old" is dropped because it belongs to the pending state, and the error is shown
    // even though a sync is running.
    auto account = zbhost::accountObjectFor (state (R"({"state":"signed-in","code":"old","user":{"name":"Ann","email":"ann@example.com"}})"), true, report, 3);
    EXPECT_EQ (json (account), json (state (R"({"state":"signed-in","code":"","who":"ann@example.com","running":true,"line":"Couldn't reach Zembroline.","error":true,"audioLine":"3 audio files. Click to audition, drag a saved one into your DAW."})")));

    zbhost::SyncReport fine;
    fine.audioLine = "Couldn't refresh your audio.";
    // While pending the code is kept. A report without changes or an error reads as up to date,
    // and its audioLine replaces the count line.
    account = zbhost::accountObjectFor (state (R"({"state":"pending","code":"AB-12"})"), false, fine, 0);
    EXPECT_EQ (json (account), json (state (R"({"state":"pending","code":"AB-12","who":"","running":false,"line":"Your plugins are up to date.","error":false,"audioLine":"Couldn't refresh your audio."})")));
}

TEST_F (EditorTest, aSyncReportTellsTheFaceOnlyWhenPackagesChangedOrTheAudioSyncDidNotFail)
{
    zbhost::FxProcessor p;
    auto editor = open (p);
    struct Case
    {
        int changed;
        const char* audioLine;
        bool tells;
    };
    // An empty audioLine stands for an audio sync that went through, so the face is told even with
    // 0 packages changed. With a failure text, a package count above 0 is needed.
    for (const auto& c : { Case { 0, "Couldn't refresh your audio.", false }, Case { 0, "", true }, Case { 2, "Couldn't refresh your audio.", true } })
    {
        lastFace->events.clear();
        editor->onSyncReport (c.changed, c.audioLine);
        EXPECT_EQ (lastFace->eventsNamed ("zbLibraryChanged").size(), c.tells ? 1u : 0u) << c.changed << " " << c.audioLine;
    }
}

TEST_F (EditorTest, aSyncReportRefreshesTheShownNativeLibrary)
{
    withFace = false;
    auto& folders = LibraryEnvironment::get();
    // The folders are shared by the whole executable, so packages from earlier tests would add
    // rows.
    folders.plugins().deleteRecursively();
    zbhost::FxProcessor p;
    auto editor = open (p);
    editor->setLibraryVisible (true);
    EXPECT_EQ (editor->getNumRows(), 1); // the empty-library message row
    folders.addPackage ("a.zb", slottest::zipOf (rt::effect ("zbp_effecta001")));
    folders.addPackage ("b.zb", slottest::zipOf (rt::effect ("zbp_effectb001")));
    editor->onSyncReport (0, "");
    EXPECT_EQ (editor->getNumRows(), 1); // nothing changed: no rescan
    // Both packages were on disk before the first report too; the count passed in is what makes
    // the list rescan.
    editor->onSyncReport (2, "");
    EXPECT_EQ (editor->getNumRows(), 2);
}

} // namespace editortest
