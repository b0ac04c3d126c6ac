/*
 * Connects the native functions to whichever web view is attached, and keeps late answers from
 * reaching the wrong page. addTo wraps each native so that its completion passes through guard,
 * which remembers the generation of the call; attach, detach and a main-frame navigation raise the
 * generation and so void the calls before them. Work that may outlive the bridge carries a copy of
 * the shared alive flag and tests it before touching the bridge. Events from emit need only an
 * attached view, not a matching generation.
 */
#include "bridge/core/Bridge.h"
#include "bridge/core/Results.h"

#include "net/auth/AuthManager.h"
#include "net/streams/SseStream.h"

#include <juce_events/juce_events.h>

namespace zb
{
Bridge::Bridge (ZembrolineProcessor* owner)
    : processor (owner)
    , alive (std::make_shared<std::atomic<bool>> (true))
{
    registerAll();

    auto& auth = net::AuthManager::instance();
    // Paired with the release at the end of the destructor.
    auth.retain();

    // The manager calls its listeners on the message thread.
    authListenerId = auth.addListener ([this, flag = alive] (juce::var state)
                                       {
                                           // The flag is the lambda's own copy, so it can still be
                                           // read once the bridge is freed; it must be tested
                                           // before emit uses the bridge.
                                           if (flag->load())
                                               emit ("auth", state); });
}

Bridge::~Bridge()
{
    // Cleared before anything is torn down, so that callbacks already posted find the bridge dead
    // when they run.
    alive->store (false);

    auto& auth = net::AuthManager::instance();
    auth.removeListener (authListenerId);

    // Destroying a stream asks its thread to end and waits for it.
    streams.clear();

    auth.release();
}

void Bridge::add (const juce::String& name, NativeFunction function)
{
    natives[name] = std::move (function);
}

WebViewOptions Bridge::addTo (const WebViewOptions& options)
{
    auto result = options;
    for (const auto& [name, function] : natives)
    {
        // Each closure holds its own copy of the function, so a native added or replaced later
        // does not change options already built.
        result = result.withNativeFunction (juce::Identifier (name), [this, function] (const juce::Array<juce::var>& args, NativeFunctionCompletion completion)
                                            { function (args, guard (std::move (completion))); });
    }
    return result;
}

NativeFunctionCompletion Bridge::guard (NativeFunctionCompletion completion)
{
    // Taken when the page calls, not when the answer comes: a call made in generation 3 is dropped
    // if the page reloads, making it 4, before the answer arrives.
    const int callGeneration = generation.load();
    auto flag = alive;

    struct Delivery
    {
        Bridge* bridge;
        int callGeneration;
        AliveFlag flag;
        NativeFunctionCompletion completion;

        void deliver (juce::var result) const
        {
            // The flag has to come first, since the bridge pointer may dangle once it is false.
            if (flag->load() && bridge->webView != nullptr && bridge->generation.load() == callGeneration)
                completion (std::move (result));
        }
    };

    // Shared because the returned function is copied and may be posted; it keeps the flag and the
    // completion alive without the bridge.
    auto delivery = std::make_shared<const Delivery> (Delivery { this, callGeneration, std::move (flag), std::move (completion) });

    return [delivery] (juce::var result)
    {
        // Asks without creating, so that a worker that finishes during shutdown does not bring up
        // a new message manager.
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr
            && juce::MessageManager::getInstanceWithoutCreating()->isThisTheMessageThread())
        {
            delivery->deliver (std::move (result));
            return;
        }

        // The tests in deliver run when the message is handled, so a detach after posting still
        // stops the answer.
        juce::MessageManager::callAsync ([delivery, result = std::move (result)]
                                         { delivery->deliver (result); });
    };
}

void Bridge::emit (const juce::Identifier& name, const juce::var& payload)
{
    if (webView != nullptr)
        webView->emitEventIfBrowserIsVisible (name, payload);
}

void Bridge::post (Bridge* bridge, const AliveFlag& alive, const juce::Identifier& name, const juce::var& payload)
{
    juce::MessageManager::callAsync ([bridge, alive, name, payload]
                                     {
                                         if (alive->load())
                                             bridge->emit (name, payload); });
}

void Bridge::emitDragOver (int x, int y, bool active)
{
    emit ("dragOver", makeObject ({ { "x", x }, { "y", y }, { "active", active } }));
}

void Bridge::handleDrop (const juce::StringArray&, int, int)
{
}

void Bridge::pollFinishedCapture()
{
}

void Bridge::attach (WebView* view, std::function<void (float)> scaleCallback)
{
    // Raised for each attach, so answers owed to an earlier view cannot reach this one.
    ++generation;
    webView = view;
    onScale = std::move (scaleCallback);

    // A page that reloads or navigates is a new page: answers to the calls of the one before
    // must not resolve calls of the new one, whose call ids start again from 1.
    if (view != nullptr)
        view->onMainFrameNavigation = [this]
        { ++generation; };
}

void Bridge::detach()
{
    ++generation;
    // The callback captures the bridge, so it is removed while the view still exists.
    if (webView != nullptr)
        webView->onMainFrameNavigation = nullptr;
    webView = nullptr;
    onScale = nullptr;
    pendingChooser.reset();

    // All streams are told to close before the first is destroyed, so none has to wait for
    // another's thread to end before it hears of it.
    for (auto& [id, stream] : streams)
        stream->close();

    streams.clear();
}
} // namespace zb
