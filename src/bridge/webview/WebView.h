#pragma once

#include "bridge/webview/WebViewOptions.h"

#include <functional>
#include <map>
#include <memory>

namespace zb
{
/** The page end of the bridge: our stand-in for JUCE 8's WebBrowserComponent native
    integration, which JUCE 7 lacks. A platform back end (or a test double) supplies the view's
    visibility and the delivery of one event to the page script; this class speaks the page
    protocol over it exactly as JUCE 8 does:
    - a call arrives as the page event "__juce__invoke" {name, params (array), resultId};
    - its answer leaves as the event "__juce__complete" {promiseId: resultId, result};
    - a call with an unknown name, non-array params or a non-integer resultId gets no answer.
    Message thread only. */
class WebView
{
public:
    explicit WebView (const WebViewOptions& options);
    virtual ~WebView() = default;

    /** True while the view is on screen. */
    virtual bool isShowing() const = 0;

    /** Sends the event to the page when the view is showing; otherwise it is lost. Undefined
        values in the payload leave as null, which every page can parse. */
    void emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& payload);

    /** The back end calls this for every event the page sends. */
    void handlePageEvent (const juce::Identifier& eventId, const juce::var& payload);

    /** The back end calls this when the top frame commits a new document (a first load, a
        reload or a navigation): the page that made the earlier calls is gone. */
    void mainFrameNavigated();

    /** Told of every main-frame navigation; the bridge sets it while the view is attached. */
    std::function<void()> onMainFrameNavigation;

    /** The names of the native functions, for the page's initialisation data. */
    juce::StringArray getNativeFunctionNames() const;

protected:
    /** Delivers one event to the page script now (the back end writes the payload as JSON). */
    virtual void sendEventToPage (const juce::Identifier& eventId, const juce::var& payload) = 0;

private:
    void invoke (const juce::var& call);

    std::map<juce::String, NativeFunction> natives;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (WebView)
};

/** A copy of the value with every undefined var, at any depth, replaced by a void one (null in
    JSON); JUCE's JSON writer would print the bare word undefined. Any thread. */
juce::var withoutUndefined (const juce::var& value);
} // namespace zb
