#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <string>

namespace zb::webhelper
{
/** What the editor asks the helper to build, from the init frame. */
struct ViewSettings
{
    std::string userAgent;
    std::string dataFolder;
    std::uint32_t backgroundRgb = 0;
    double zoom = 1.0;
    bool sandbox = false;
    std::string documentStartScript;
};

/** The helper's one web view inside a GtkPlug: custom scheme "juce", page messages, navigation
    and new-window decisions, all forwarded to the editor over the channel and answered by it.
    GTK main thread only. */
class HelperView
{
public:
    HelperView (int channelFd, const ViewSettings& settings);
    ~HelperView();

    /** Handles one frame from the editor. False when the helper should end. */
    bool handleFrame (const std::string& body);

    /** Sends a frame to the editor; a dead editor ends the helper. */
    void send (const std::string& frame);

private:
    static void onSchemeRequest (WebKitURISchemeRequest* request, gpointer self);
    static void onPageMessage (WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    static gboolean onDecidePolicy (WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self);
    static GtkWidget* onCreate (WebKitWebView*, WebKitNavigationAction* action, gpointer self);
    static void onLoadChanged (WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static void onWebProcessTerminated (WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
    static gboolean reloadAfterCrash (gpointer self);

    void answerResource (std::uint32_t id, std::uint32_t status, const std::string& mime, std::string body);
    void answerNavigation (std::uint32_t id, bool allow);

    int fd;
    bool sandboxed;
    bool committedOnce = false;
    GtkWidget* plug = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* context = nullptr;
    std::uint32_t nextRequestId = 1;
    std::map<std::uint32_t, WebKitURISchemeRequest*> resourceRequests;
    std::map<std::uint32_t, WebKitPolicyDecision*> navigationDecisions;
};

/** Exit status of a helper whose sandboxed web process could not start: the editor starts a
    new helper without the sandbox. */
constexpr int exitSandboxFailed = 3;
} // namespace zb::webhelper
