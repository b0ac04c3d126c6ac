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
struct CaptureResult;
struct PreviewRequest;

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

    /** Files dropped on the editor (already granted), at page pixels: imported with
        importPaths and, while the bridge lives, sent as "drop" {items, x, y}. */
    void handleDrop (const juce::StringArray& paths, int x, int y);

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
    // Capture and preview natives. Their bodies live with the audio engine, which owns the
    // processor they drive; the processor adds them once it has made its bridge.

    /** Replaces the capture and preview natives with their bodies. Message thread. */
    void addAudioNatives();

    void captureStart (const juce::Array<juce::var>& args, NativeFunctionCompletion completion);
    void captureStop (const juce::Array<juce::var>& args, NativeFunctionCompletion completion);
    void captureCancel (const juce::Array<juce::var>& args, NativeFunctionCompletion completion);
    void previewPlay (const juce::Array<juce::var>& args, NativeFunctionCompletion completion);
    void previewStop (const juce::Array<juce::var>& args, NativeFunctionCompletion completion);
    void previewSet (const juce::Array<juce::var>& args, NativeFunctionCompletion completion);

    /** Editor timer: takes at most one finished capture from the processor to the page. */
    void pollFinishedCapture();

    /** Pool thread: analyses a kept capture and posts its library item. Touches no member. */
    static void deliverFinishedCapture (Bridge* bridge, const CaptureResult& result, AliveFlag alive);

    struct CaptureDoneMessage;
    struct PreviewPlayJob;
    struct PreviewFetchJob;
    struct PreviewStart;
    struct PreviewFetched;

    //==============================================================================
    // Files handed over by the user, and the natives of the libraries built on this one.

    using ImportCompletion = std::function<void (juce::var)>;

    /** Imports the files into the session on the job pool; the completion gets the array of
        per-file results once, on the message thread. Without an importer installed the array
        is empty. */
    void importPaths (const juce::StringArray& paths, ImportCompletion completion);

    /** Adds natives whose bodies live in libraries built on this one to every bridge made
        afterwards, after the fixed list, so a name it adds replaces its placeholder. Adding
        the same installer again changes nothing. Call before the first bridge is made. */
    using Installer = void (*) (Bridge&);
    static void addInstaller (Installer installer);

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
    /** Counts the previews started on this bridge's engine: a full download reaches a
        streaming preview only while no later preview has started. Message thread. */
    juce::int64 previewStarts = 0;
    std::function<void (const juce::StringArray&, ImportCompletion)> importer;

private:
    void closeStreams();

    JUCE_DECLARE_NON_COPYABLE (Bridge)
    JUCE_DECLARE_NON_MOVEABLE (Bridge)
};
} // namespace zb
