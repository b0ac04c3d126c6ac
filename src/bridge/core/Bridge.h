#pragma once

#include "bridge/core/PendingChooser.h"
#include "bridge/webview/WebView.h"

#include <atomic>
#include <map>
#include <memory>
#include <set>

namespace juce
{
class FileChooser;
} // namespace juce

namespace zb
{
class ZembrolineProcessor;

namespace net
{
    class SseStream;
    struct HttpRequest;
} // namespace net

/** The native end of the page protocol: registers the page's native functions, answers a call
    only while the page that made it can still receive the answer, emits the page events, owns
    the open event streams and the pending file chooser, and forwards sign-in changes. One per
    processor, which outlives every editor; an editor attaches its web view for its lifetime.
    Closures hold its address, so it is never copied or moved. Message thread only unless a
    member says otherwise. */
class Bridge
{
public:
    using AliveFlag = std::shared_ptr<std::atomic<bool>>;

    explicit Bridge (ZembrolineProcessor* owner);
    ~Bridge();

    /** Adds the page's native functions in their fixed order; called once by the constructor. */
    void registerAll();

    /** Inserts the native under the name, replacing one of the same name. */
    void add (const juce::String& name, NativeFunction function);

    /** A copy of the options with every native added in name order, each wrapped so that its
        answer goes through guard(). */
    WebViewOptions addTo (const WebViewOptions& options);

    /** A completion that delivers only on the message thread, while the bridge lives and the
        same web view is attached in the same generation as now; otherwise the answer is
        dropped and the page's call stays unanswered. The result may be called from any thread;
        on the message thread it delivers at once. */
    NativeFunctionCompletion guard (NativeFunctionCompletion completion);

    /** Sends the event to the attached web view while it is showing; otherwise it is lost.
        Never queued. */
    void emit (const juce::Identifier& name, const juce::var& payload);

    /** Emits from any thread: posted to the message thread, sent there only while the flag
        says the bridge lives. No generation check: work started under one editor reaches the
        next one's page. Touches nothing of the bridge off the message thread. */
    static void post (Bridge* bridge, const AliveFlag& alive, const juce::Identifier& name, const juce::var& payload);

    /** Called by the editor once its web view exists and is visible, before the page loads. */
    void attach (WebView* view, std::function<void (float)> scaleCallback);

    /** Called by the editor before its web view is deleted: answers on their way are dropped,
        the pending chooser is deleted unanswered and the open streams are closed. */
    void detach();

    //==============================================================================
    // Natives with bodies of their own (each in the file of its area).

    void apiRequest (const juce::Array<juce::var>& args, NativeFunctionCompletion completion);
    void apiStream (const juce::Array<juce::var>& args, NativeFunctionCompletion completion);
    void apiStreamClose (const juce::Array<juce::var>& args, NativeFunctionCompletion completion);
    void authState (const juce::Array<juce::var>& args, NativeFunctionCompletion completion);
    void authSignInBrowser (const juce::Array<juce::var>& args, NativeFunctionCompletion completion);
    void authCancel (const juce::Array<juce::var>& args, NativeFunctionCompletion completion);
    void authSignOut (const juce::Array<juce::var>& args, NativeFunctionCompletion completion);
    void hostGetContext (const juce::Array<juce::var>& args, NativeFunctionCompletion completion);
    void appInfo (const juce::Array<juce::var>& args, NativeFunctionCompletion completion);
    void captureStop (const juce::Array<juce::var>& args, NativeFunctionCompletion completion);
    void captureCancel (const juce::Array<juce::var>& args, NativeFunctionCompletion completion);
    void araFollow (const juce::Array<juce::var>& args, NativeFunctionCompletion completion);
    void filesChooseDragOut (const juce::Array<juce::var>& args, NativeFunctionCompletion completion);
    void log (const juce::Array<juce::var>& args, NativeFunctionCompletion completion);
    void uiSetScale (const juce::Array<juce::var>& args, NativeFunctionCompletion completion);
    void openExternal (const juce::Array<juce::var>& args, NativeFunctionCompletion completion);
    void stateSave (const juce::Array<juce::var>& args, NativeFunctionCompletion completion);
    void stateLoad (const juce::Array<juce::var>& args, NativeFunctionCompletion completion);
    void slotsList (const juce::Array<juce::var>& args, NativeFunctionCompletion completion);

    /** The answer of the drag-out folder chooser, once the user chose or cancelled. */
    struct DragOutFolderChosen
    {
        static void run (const juce::FileChooser& chooser, const NativeFunctionCompletion& completion);
    };

    //==============================================================================
    // What the editor hands on.

    /** Emits "dragOver" {x, y, active}; page pixels. */
    void emitDragOver (int x, int y, bool active);

    /** Files dropped on the editor (already granted), at page pixels. Importing them and the
        "drop" event belong to the file natives, which are not in this build yet: until they
        are, a drop changes nothing. */
    void handleDrop (const juce::StringArray& paths, int x, int y);

    /** Every editor tick: hands finished captures to the page. The capture natives, which are
        not in this build yet, fill it in; until then the processor keeps its results. */
    void pollFinishedCapture();

    /** Pool thread: takes the access token and builds the stream's request. Touches no member. */
    static void openStreamJob (Bridge* bridge, int id, int openedInGeneration, juce::String path, juce::var query, AliveFlag alive);

    /** Message thread: creates and starts the stream, unless it was closed or the view changed
        while it was being opened. */
    void startStream (int id, int openedInGeneration, net::HttpRequest request);

    /** Stream thread: logs the frame and posts it. */
    static void onStreamEvent (Bridge* bridge, int id, const AliveFlag& alive, const juce::String& event, const juce::String& data);

    /** Stream thread: logs the end and posts it. */
    static void onStreamEnd (Bridge* bridge, int id, const AliveFlag& alive, int status, const juce::String& error);

    void emitStreamFrame (int id, const juce::String& event, const juce::String& data);
    void emitStreamEnd (int id, int status, const juce::String& error);

    //==============================================================================
    // Fields, in this order; the natives of other areas use them directly.

    ZembrolineProcessor* processor;
    std::map<juce::String, NativeFunction> natives;
    WebView* webView = nullptr;
    std::function<void (float)> onScale;
    std::atomic<int> generation { 0 };
    int authListenerId = 0;
    std::map<int, std::unique_ptr<net::SseStream>> streams;
    int nextStreamId = 1;
    std::set<int> closedBeforeOpen;
    std::unique_ptr<PendingChooser> pendingChooser;
    AliveFlag alive;

private:
    JUCE_DECLARE_NON_COPYABLE (Bridge)
    JUCE_DECLARE_NON_MOVEABLE (Bridge)
};
} // namespace zb
