/*
 * Shows one WebKit view inside a GtkPlug, turning its signals into frames for the editor and the
 * editor's frames into calls on the view. Resource requests and navigation decisions can't be
 * settled on the spot: they are kept under a number, sent out, and finished when handleFrame gets
 * an answer with that number. Both kinds draw from one counter but sit in separate maps. The
 * signal callbacks are static and get the object itself as their user pointer, so it has to stay
 * at one address while the view lives.
 */
#include "HelperView.h"

#include "webhelper/protocol/Frames.h"

#include <gtk/gtkx.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zb::webhelper
{
namespace
{
    // The name the injected page script posts to; see the editor's script.
    constexpr const char* messageHandlerName = "__juce__";
} // namespace

// The order matters: the context is configured before the view is made from it, the signals are
// connected before the plug is announced, and plugReady goes out last, since the editor may act on
// it at once.
HelperView::HelperView (int channelFd, const ViewSettings& settings)
    : fd (channelFd)
    , sandboxed (settings.sandbox)
{
    const auto cacheFolder = settings.dataFolder + "/cache";
    auto* dataManager = webkit_website_data_manager_new ("base-data-directory", settings.dataFolder.c_str(), "base-cache-directory", cacheFolder.c_str(), nullptr);
    // The context holds its own reference to the data manager, so the local one can be dropped
    // right after.
    context = webkit_web_context_new_with_website_data_manager (dataManager);
    g_object_unref (dataManager);

    // Must be decided before the first view exists.
    webkit_web_context_set_sandbox_enabled (context, settings.sandbox ? TRUE : FALSE);
    webkit_web_context_set_cache_model (context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    webkit_web_context_register_uri_scheme (context, "juce", &HelperView::onSchemeRequest, this, nullptr);
    auto* security = webkit_web_context_get_security_manager (context);
    // A secure context: storage, the clipboard and fetch work as on https.
    webkit_security_manager_register_uri_scheme_as_secure (security, "juce");
    webkit_security_manager_register_uri_scheme_as_cors_enabled (security, "juce");

    auto* content = webkit_user_content_manager_new();
    // The handler must be connected before it is registered.
    g_signal_connect (content, "script-message-received::__juce__", G_CALLBACK (&HelperView::onPageMessage), this);
    // The signal connected above carries the same name as its detail. If one is changed without
    // the other, the page's posts no longer reach onPageMessage.
    webkit_user_content_manager_register_script_message_handler (content, messageHandlerName);

    // Only the top frame gets the script, so embedded frames run without it. The two null lists
    // put no limit on which addresses it is injected into.
    auto* script = webkit_user_script_new (settings.documentStartScript.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script (content, script);
    webkit_user_script_unref (script);

    // The context and the content manager can only be given while the view is constructed, so both
    // are passed as properties here and can't be swapped later.
    view = WEBKIT_WEB_VIEW (g_object_new (WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_object_unref (content);

    auto* webSettings = webkit_web_view_get_settings (view);
    webkit_settings_set_user_agent (webSettings, settings.userAgent.c_str());
    // window.open must reach the new-window decision (which always refuses and tells the
    // editor); with this off WebKit drops it silently.
    webkit_settings_set_javascript_can_open_windows_automatically (webSettings, TRUE);
    webkit_settings_set_enable_developer_extras (webSettings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard (webSettings, TRUE);
    // Inside the GtkPlug a page that goes over to GL compositing (a blur, a transform) is never
    // shown and gets no more pointer moves: the slot face's faceplate stayed blank.
    webkit_settings_set_hardware_acceleration_policy (webSettings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    // Splits 0xRRGGBB into channels from 0 to 1: 0x336699 gives 51/255, 102/255 and 153/255, that
    // is 0.2, 0.4 and 0.6. Alpha is fixed at 1, so the view is opaque.
    GdkRGBA background { ((settings.backgroundRgb >> 16) & 0xff) / 255.0, ((settings.backgroundRgb >> 8) & 0xff) / 255.0, (settings.backgroundRgb & 0xff) / 255.0, 1.0 };
    webkit_web_view_set_background_color (view, &background);
    webkit_web_view_set_zoom_level (view, settings.zoom);

    g_signal_connect (view, "decide-policy", G_CALLBACK (&HelperView::onDecidePolicy), this);
    g_signal_connect (view, "create", G_CALLBACK (&HelperView::onCreate), this);
    g_signal_connect (view, "load-changed", G_CALLBACK (&HelperView::onLoadChanged), this);
    g_signal_connect (view, "web-process-terminated", G_CALLBACK (&HelperView::onWebProcessTerminated), this);

    // Socket id 0 makes a plug that belongs to no socket yet; the editor embeds it later by the
    // window id sent below.
    plug = gtk_plug_new (0);
    gtk_container_add (GTK_CONTAINER (plug), GTK_WIDGET (view));
    gtk_widget_show_all (plug);

    send (FrameWriter (FrameType::plugReady).u64 ((std::uint64_t) gtk_plug_get_id (GTK_PLUG (plug))).finish());
}

// Releases what is still unanswered: the maps own one reference for each entry. Destroying the
// plug takes the view inside it along, and the context goes last because the view was built on it.
HelperView::~HelperView()
{
    for (auto& [id, request] : resourceRequests)
        g_object_unref (request);
    for (auto& [id, decision] : navigationDecisions)
    {
        webkit_policy_decision_ignore (decision);
        g_object_unref (decision);
    }
    if (plug != nullptr)
        gtk_widget_destroy (plug);
    g_object_unref (context);
}

// Callers need no error path, because a failed write doesn't return. _Exit leaves at once with
// status 0 and runs no destructors or exit handlers, so it can be called from inside a WebKit
// callback.
void HelperView::send (const std::string& frame)
{
    if (! sendAll (fd, frame))
        std::_Exit (0);
}

// Each case reads its fields in the order they were written and checks ok() once afterwards. A
// frame that is too short is dropped and still returns true, so only quit ends the helper here.
bool HelperView::handleFrame (const std::string& body)
{
    FrameReader reader (body);
    switch (reader.type())
    {
        case FrameType::load:
        {
            const auto url = reader.text();
            if (reader.ok())
                webkit_web_view_load_uri (view, url.c_str());
            return true;
        }
        case FrameType::evaluate:
        {
            const auto script = reader.text();
            if (reader.ok())
                webkit_web_view_evaluate_javascript (view, script.data(), (gssize) script.size(), nullptr, nullptr, nullptr, nullptr, nullptr);
            return true;
        }
        case FrameType::resourceAnswer:
        {
            // The fields are read into locals one by one because C++ doesn't fix the order in
            // which function arguments are evaluated, and each read moves the reader on.
            const auto id = reader.u32();
            const auto status = reader.u32();
            const auto mime = reader.text();
            auto content = reader.text();
            if (reader.ok())
                answerResource (id, status, mime, std::move (content));
            return true;
        }
        case FrameType::navigationAnswer:
        {
            const auto id = reader.u32();
            const auto allow = reader.u32();
            if (reader.ok())
                answerNavigation (id, allow != 0);
            return true;
        }
        case FrameType::setZoom:
        {
            // atof gives 0 for text that is no number, so the range check drops that too. Both
            // bounds are exclusive: exactly 0.1 or 10 leaves the zoom as it was.
            const auto zoom = std::atof (reader.text().c_str());
            if (reader.ok() && zoom > 0.1 && zoom < 10.0)
                webkit_web_view_set_zoom_level (view, zoom);
            return true;
        }
        case FrameType::focus:
            gtk_widget_grab_focus (GTK_WIDGET (view));
            return true;
        case FrameType::quit:
            return false;
        default:
            // Unknown frames come from a newer editor; they are skipped.
            return true;
    }
}

// Returns before the request is answered. The extra reference keeps it alive in the map until
// answerResource finishes it.
void HelperView::onSchemeRequest (WebKitURISchemeRequest* request, gpointer self)
{
    auto& helper = *static_cast<HelperView*> (self);
    const auto id = helper.nextRequestId++;
    helper.resourceRequests[id] = WEBKIT_URI_SCHEME_REQUEST (g_object_ref (request));
    helper.send (FrameWriter (FrameType::resourceRequest).u32 (id).text (webkit_uri_scheme_request_get_uri (request)).finish());
}

// Finishes the request that onSchemeRequest stored under this id. An unknown id, or a second
// answer to the same one, finds no entry and does nothing.
void HelperView::answerResource (std::uint32_t id, std::uint32_t status, const std::string& mime, std::string body)
{
    const auto found = resourceRequests.find (id);
    if (found == resourceRequests.end())
        return;

    // Taken out before the erase, which invalidates the iterator. The map's reference now belongs
    // to this function and is given up in its last line.
    auto* request = found->second;
    resourceRequests.erase (found);

    const auto size = body.size();
    // The copy is handed over to the GBytes, which frees it, and the stream then keeps the GBytes
    // alive. An empty body gives a null copy of size 0, which GBytes accepts.
    auto* bytes = g_bytes_new_take (g_memdup2 (body.data(), size), size);
    auto* stream = g_memory_input_stream_new_from_bytes (bytes);
    g_bytes_unref (bytes);

    auto* response = webkit_uri_scheme_response_new (stream, (gint64) size);
    g_object_unref (stream);
    webkit_uri_scheme_response_set_status (response, status, nullptr);
    webkit_uri_scheme_response_set_content_type (response, mime.c_str());

    // The content type must be among the headers too, or fetch() reports none.
    auto* headers = soup_message_headers_new (SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append (headers, "Content-Type", mime.c_str());
    soup_message_headers_append (headers, "Cache-Control", "no-store");
    // The response takes ownership of the headers, so they are not released here.
    webkit_uri_scheme_response_set_http_headers (response, headers);

    webkit_uri_scheme_request_finish_with_response (request, response);
    g_object_unref (response);
    g_object_unref (request);
}

// Only strings are forwarded; a page that posts an object or a number gets no reply and the editor
// hears nothing.
void HelperView::onPageMessage (WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self)
{
    auto* value = webkit_javascript_result_get_js_value (result);
    if (! jsc_value_is_string (value))
        return;

    auto* text = jsc_value_to_string (value);
    static_cast<HelperView*> (self)->send (FrameWriter (FrameType::pageMessage).text (text).finish());
    g_free (text);
}

// FALSE leaves the decision to WebKit's default handling; TRUE says that it is handled here, now
// or later.
gboolean HelperView::onDecidePolicy (WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self)
{
    auto& helper = *static_cast<HelperView*> (self);

    // Has to come before the cast below: a response decision is not a navigation policy decision
    // and carries no navigation action.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;

    auto* action = webkit_navigation_policy_decision_get_navigation_action (WEBKIT_NAVIGATION_POLICY_DECISION (decision));
    const char* uri = webkit_uri_request_get_uri (webkit_navigation_action_get_request (action));

    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    {
        // Never a second window: the editor decides what happens to the address.
        helper.send (FrameWriter (FrameType::newWindow).text (uri != nullptr ? uri : "").finish());
        webkit_policy_decision_ignore (decision);
        return TRUE;
    }

    // The navigation stays on hold while the reference is kept and no verdict is given;
    // answerNavigation gives it once the editor replies.
    const auto id = helper.nextRequestId++;
    helper.navigationDecisions[id] = WEBKIT_POLICY_DECISION (g_object_ref (decision));
    helper.send (FrameWriter (FrameType::navigationRequest).u32 (id).text (uri != nullptr ? uri : "").finish());
    return TRUE;
}

// Gives the verdict first and drops the stored reference after, since that may be the last one.
// Unknown ids are ignored.
void HelperView::answerNavigation (std::uint32_t id, bool allow)
{
    const auto found = navigationDecisions.find (id);
    if (found == navigationDecisions.end())
        return;

    if (allow)
        webkit_policy_decision_use (found->second);
    else
        webkit_policy_decision_ignore (found->second);

    g_object_unref (found->second);
    navigationDecisions.erase (found);
}

// Returning null tells WebKit that no window was made.
GtkWidget* HelperView::onCreate (WebKitWebView*, WebKitNavigationAction* action, gpointer self)
{
    // window.open comes here rather than to the new-window decision. No view is made.
    const char* uri = webkit_uri_request_get_uri (webkit_navigation_action_get_request (action));
    static_cast<HelperView*> (self)->send (FrameWriter (FrameType::newWindow).text (uri != nullptr ? uri : "").finish());
    return nullptr;
}

void HelperView::onLoadChanged (WebKitWebView* view, WebKitLoadEvent event, gpointer self)
{
    if (event != WEBKIT_LOAD_COMMITTED)
        return;

    auto& helper = *static_cast<HelperView*> (self);
    // Never reset, so after the first committed page a dead web process leads to a reload, not to
    // the sandbox exit.
    helper.committedOnce = true;
    const char* uri = webkit_web_view_get_uri (view);
    helper.send (FrameWriter (FrameType::loadCommitted).text (uri != nullptr ? uri : "").finish());
}

void HelperView::onWebProcessTerminated (WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self)
{
    auto& helper = *static_cast<HelperView*> (self);

    // A sandboxed web process that never showed a page could not start at all.
    if (helper.sandboxed && ! helper.committedOnce)
        std::_Exit (exitSandboxFailed);

    const char* text = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory"
                                                                                                                             : "terminated";
    helper.send (FrameWriter (FrameType::webProcessGone).text (text).finish());

    // A short pause keeps a page that crashes at once from spinning the machine.
    g_timeout_add (300, &HelperView::reloadAfterCrash, self);
}

// Returning G_SOURCE_REMOVE makes the timeout fire once for each termination.
gboolean HelperView::reloadAfterCrash (gpointer self)
{
    webkit_web_view_reload (static_cast<HelperView*> (self)->view);
    return G_SOURCE_REMOVE;
}
} // namespace zb::webhelper
