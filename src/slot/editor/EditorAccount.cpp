// The account panel: sign-in state, the account action and the library sync's reports.
#include "slot/editor/AccountView.h"
#include "slot/editor/HostEditor.h"

#include "slot/index/AudioIndex.h"
#include "slot/sync/SyncService.h"

#include "bridge/platform/SystemBrowser.h"
#include "net/auth/AuthManager.h"

namespace zbhost
{
namespace
{
    // The email wins whenever the property exists, even with an empty text; the name is used only
    // without it. With no user object the result is empty.
    juce::String userName (const juce::var& state)
    {
        const auto user = state.getProperty ("user", {});
        if (auto* o = user.getDynamicObject())
            return o->hasProperty ("email") ? o->getProperty ("email").toString() : o->getProperty ("name").toString();
        return {};
    }

    // The face's line has a comma where the native one has a semicolon.
    juce::String audioCountLine (int count, const char* separator)
    {
        // A count of 12 with ";" gives "12 audio files. Click to audition; drag a saved one into
        // your DAW."
        return juce::String (count) + " audio files. Click to audition" + separator + " drag a saved one into your DAW.";
    }
} // namespace

// Sets the same properties on each call, with empty text where one does not apply. refreshAccount
// compares the result as JSON, so a property that changed at each call would send an event each
// time.
juce::var accountObjectFor (const juce::var& state, bool running, const SyncReport& report, int audioCount)
{
    const auto stateText = state.getProperty ("state", {}).toString();
    auto* o = new juce::DynamicObject();
    o->setProperty ("state", stateText);
    // Passed on only while the sign-in is pending, so a code left in the state object afterwards
    // does not reach the page.
    o->setProperty ("code", stateText == "pending" ? state.getProperty ("code", {}).toString() : juce::String());
    o->setProperty ("who", userName (state));
    o->setProperty ("running", running);
    o->setProperty ("line", report.summary());
    o->setProperty ("error", report.error.isNotEmpty());
    o->setProperty ("audioLine", report.audioLine.isNotEmpty() ? report.audioLine : audioCountLine (audioCount, ","));
    return juce::var (o);
}

// A missing or unknown state falls into the last branch and reads as signed out. Only a running
// sync disables the button; while a sign-in is pending it stays enabled because it cancels.
AccountTexts nativeAccountTexts (const juce::var& state, bool running, const SyncReport& report, bool audioMode, int audioCount)
{
    const auto stateText = state.getProperty ("state", {}).toString();
    AccountTexts t;
    if (stateText == "pending")
    {
        const auto code = state.getProperty ("code", {}).toString();
        t.button = "Cancel";
        t.line = code.isNotEmpty() ? "Finish signing in in your browser. Code: " + code : juce::String ("Finish signing in in your browser...");
    }
    else if (stateText == "signed-in")
    {
        t.button = running ? "Syncing..." : "Sync";
        const auto who = userName (state);
        if (who.isNotEmpty())
            t.line = "Signed in as " + who + ". ";
        // A running sync hides the last report, which describes the run before it. When idle,
        // audio mode prefers the report's own audio line and falls back to the count.
        if (running)
            t.line += "Syncing...";
        else if (audioMode)
            t.line += report.audioLine.isNotEmpty() ? report.audioLine : audioCountLine (audioCount, ";");
        else
            t.line += report.summary();
        t.enabled = ! running;
    }
    else
    {
        t.button = "Sign in";
        t.line = "Sign in to get the plugins you build on Zembroline.";
    }
    return t;
}

// Used for both zbInit's answer and the zbAccount event, so the page gets the same shape either
// way.
juce::var HostEditor::accountObject()
{
    auto& sync = SyncService::instance();
    return accountObjectFor (zb::net::AuthManager::instance().getStateObject(), sync.isRunning(), sync.lastReport(), AudioIndex::instance().count());
}

void HostEditor::refreshAccount()
{
    auto& sync = SyncService::instance();
    const auto texts = nativeAccountTexts (zb::net::AuthManager::instance().getStateObject(), sync.isRunning(), sync.lastReport(), audioMode, AudioIndex::instance().count());
    controls.accountButton.setButtonText (texts.button);
    controls.accountButton.setEnabled (texts.enabled);
    controls.accountLine.setText (texts.line, juce::dontSendNotification);

    if (facePage != nullptr)
    {
        const auto account = accountObject();
        // Compared as text because two vars holding objects are equal only if they hold the same
        // object, and accountObject builds a new one each time.
        const auto text = juce::JSON::toString (account, true);
        if (text != lastAccount)
        {
            lastAccount = text;
            emit ("zbAccount", account);
        }
    }
}

bool HostEditor::openSignInPage (const juce::var& answer)
{
    // The complete address is preferred and the plain one is the fallback. If both are missing,
    // the empty text fails the prefix test below and the result is false.
    auto url = answer.getProperty ("completeUrl", {}).toString();
    if (url.isEmpty())
        url = answer.getProperty ("url", {}).toString();
    // Only a web address from the issuer opens: never a file, a folder or a program.
    if (! url.startsWithIgnoreCase ("https://"))
        return false;
    zb::openInSystemBrowser (url);
    return true;
}

void HostEditor::onAccountClicked()
{
    auto& auth = zb::net::AuthManager::instance();
    // One button has three meanings, chosen by the manager's state at the click and not by the
    // text it shows.
    switch (auth.getState())
    {
        case zb::net::AuthState::signedOut:
        {
            // The answer comes later, when the editor may be closed. The pointer is therefore
            // tested inside the message thread callback, where components are deleted, and not
            // before it is posted.
            juce::Component::SafePointer<HostEditor> safe (this);
            auth.startDeviceSignIn ([safe] (juce::var answer)
                                    { juce::MessageManager::callAsync ([safe, answer]
                                                                       {
                                                                             auto* e = safe.getComponent();
                                                                             if (e == nullptr)
                                                                                 return;
                                                                             const auto error = answer.getProperty ("error", {});
                                                                             // A missing error reads as void, the default passed
                                                                             // above; anything other than void or undefined
                                                                             // counts as a failure.
                                                                             if (! error.isVoid() && ! error.isUndefined())
                                                                             {
                                                                                 e->controls.accountLine.setText (error.toString(), juce::dontSendNotification);
                                                                                 if (e->facePage != nullptr)
                                                                                     e->showMessage (error.toString(), true);
                                                                                 // Leaves without refreshAccount, which would
                                                                                 // overwrite the error in the account line with the
                                                                                 // text for the current state.
                                                                                 return;
                                                                             }
                                                                             openSignInPage (answer);
                                                                             e->refreshAccount(); }); });
            break;
        }
        case zb::net::AuthState::pending:
            auth.cancelSignIn();
            break;
        case zb::net::AuthState::signedIn:
            SyncService::instance().start (0);
            break;
    }
    refreshAccount();
}

// Brings the page, the native list and the account texts up to date after a sync report; the
// account comes last and is refreshed whatever changed.
void HostEditor::onSyncReport (int changed, const juce::String& audioLine)
{
    // With nothing changed and an audio line present, the page gets no library event; that line
    // reaches it through refreshAccount below.
    if (facePage != nullptr && (changed > 0 || audioLine.isEmpty()))
        emit ("zbLibraryChanged", juce::var::undefined());
    if (libraryShown && audioMode)
        refreshList();
    if (changed > 0 && libraryShown)
    {
        rescanPlugins();
        refreshList();
    }
    refreshAccount();
}

} // namespace zbhost
