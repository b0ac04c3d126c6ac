/*
 * Passes the page's sign-in calls to the process-wide manager and opens the browser when a sign-in
 * yields an address. Cancel and sign-out answer at once, while the answer to a sign-in waits for
 * the manager's callback. Later changes of state reach the page separately, through the "auth"
 * event of the bridge's listener.
 */
#include "bridge/core/Bridge.h"
#include "bridge/core/Results.h"
#include "bridge/platform/SystemBrowser.h"

#include "net/auth/AuthManager.h"

namespace zb
{
void Bridge::authState (const juce::Array<juce::var>&, NativeFunctionCompletion completion)
{
    completion (net::AuthManager::instance().getStateObject());
}

// The callback captures the completion and not the bridge, so it may run after the bridge is gone;
// the guard that addTo put around the completion then drops the answer.
void Bridge::authSignInBrowser (const juce::Array<juce::var>&, NativeFunctionCompletion completion)
{
    // The manager never calls back for a sign-in voided before the issuer answered, so the
    // page's call then stays unanswered.
    net::AuthManager::instance().startDeviceSignIn ([completion] (juce::var answer)
                                                    {
                                                        // An answer that is no object or carries "error"
                                                        // opens nothing, but still goes to the page below.
                                                        if (auto* object = answer.getDynamicObject(); object != nullptr && ! object->hasProperty ("error"))
                                                        {
                                                            // "completeUrl" wins when both are present. With
                                                            // neither, the text is empty and fails the https
                                                            // test.
                                                            const auto url = (object->hasProperty ("completeUrl") ? object->getProperty ("completeUrl")
                                                                                                                  : object->getProperty ("url"))
                                                                                 .toString();
                                                            // Stricter than openExternal, which also accepts
                                                            // http.
                                                            if (url.startsWithIgnoreCase ("https://"))
                                                                openInSystemBrowser (url);
                                                        }
                                                        completion (answer); });
}

void Bridge::authCancel (const juce::Array<juce::var>&, NativeFunctionCompletion completion)
{
    net::AuthManager::instance().cancelSignIn();
    completion (makeObject ({ { "ok", true } }));
}

void Bridge::authSignOut (const juce::Array<juce::var>&, NativeFunctionCompletion completion)
{
    net::AuthManager::instance().signOut();
    completion (makeObject ({ { "ok", true } }));
}
} // namespace zb
