#pragma once

#include "bridge/webview/WebView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace zb
{
/** The on-screen web view: a component that shows pages served by the options' resource
    provider and speaks the page protocol of WebView. Our stand-in for JUCE 8's
    WebBrowserComponent; each platform supplies its back end in a source of its own (on Linux a
    WebKitGTK helper process embedded by XEmbed, so the host process never loads GTK). Until
    the page can be shown, the component draws its background and a short status line.
    Message thread only. */
class BrowserView : public juce::Component, public WebView
{
public:
    explicit BrowserView (const WebViewOptions& options);
    ~BrowserView() override;

    /** The address under which the resource provider answers: "juce://juce.backend/". */
    static juce::String getResourceProviderRoot();

    /** Loads the address; pageAboutToLoad decides first, as for every navigation. */
    void goToURL (const juce::String& url);

    /** Asked before the view loads any address; false cancels the load. */
    virtual bool pageAboutToLoad (const juce::String& url) { return true; }

    /** The page asked for a new window; the view never opens one. */
    virtual void newWindowAttemptingToLoad (const juce::String& url) {}

    /** Gives the page the keyboard focus. */
    void focusPage();

    bool isShowing() const override { return juce::Component::isShowing(); }

    /** The line drawn while the page isn't on screen ("" once it is). */
    juce::String getStatusText() const;

    /** The back end's process id, or 0 (tests end it to see the view come back). */
    int getBackEndProcessId() const;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Whether a view made now could show its page: the back end's helper program is there to
        start and a display exists. Message thread. */
    static bool canStartBackEnd();

    /** Where the back end's helper program is when it is not beside the loaded module. Tests
        point it into the build tree; an empty file restores the default. */
    static void setHelperProgramForTesting (const juce::File& program);

protected:
    void sendEventToPage (const juce::Identifier& eventId, const juce::var& payload) override;

private:
    class Platform;
    std::unique_ptr<Platform> platform;

    JUCE_DECLARE_NON_COPYABLE (BrowserView)
};
} // namespace zb
