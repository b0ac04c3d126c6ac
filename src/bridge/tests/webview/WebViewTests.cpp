/*
 * Feeds page events into a WebView test double and checks what comes back: the exact answer to a
 * good call, silence for a malformed one, nothing at all while hidden, and null in place of
 * undefined. The double keeps each sent event as a name and its JSON text, so the tests need no
 * browser. Both calls and plain events are covered, since they leave through the same visibility
 * check.
 */
#include "bridge/tests/support/RecordingWebView.h"

#include <gtest/gtest.h>

namespace zb
{
namespace
{
    using test::json;
    using test::RecordingWebView;

    WebViewOptions echoOptions()
    {
        return WebViewOptions().withNativeFunction ("echo", [] (const juce::Array<juce::var>& args, NativeFunctionCompletion done)
                                                    { done (args.isEmpty() ? juce::var() : args[0]); });
    }

    // A void argument leaves its property out altogether, which is how the "missing" rows below
    // are built: passing {} as resultId gives an object without that key.
    juce::var call (const juce::var& name, const juce::var& params, const juce::var& resultId)
    {
        auto* object = new juce::DynamicObject();
        if (! name.isVoid())
            object->setProperty ("name", name);
        if (! params.isVoid())
            object->setProperty ("params", params);
        if (! resultId.isVoid())
            object->setProperty ("resultId", resultId);
        return juce::var (object);
    }
} // namespace

TEST (WebView, AnswersACallAsJuceCompleteWithThePromiseId)
{
    RecordingWebView view (echoOptions());
    view.invoke ("echo", { juce::var ("hi") }, 7);

    ASSERT_EQ (view.events.size(), 1u);
    EXPECT_EQ (view.events[0].name, "__juce__complete");
    EXPECT_EQ (view.events[0].json, R"({"promiseId": 7, "result": "hi"})");
}

TEST (WebView, MalformedCallsGetNoAnswer)
{
    const juce::var params (juce::Array<juce::var> { 1 });
    struct Case
    {
        const char* what;
        juce::var payload;
    };
    // Each row spoils one part of a call that would otherwise be answered. The id "1" and the id
    // 1.5 fail because the type is checked, not whether the value converts to a number.
    const Case cases[] = {
        { "unknown name", call ("nope", params, 1) },
        { "name in another case", call ("Echo", params, 1) },
        { "params an object", call ("echo", juce::JSON::parse ("{\"a\": 1}"), 1) },
        { "params a text", call ("echo", "[1]", 1) },
        { "params missing", call ("echo", {}, 1) },
        { "resultId a text", call ("echo", params, "1") },
        { "resultId a fraction", call ("echo", params, 1.5) },
        { "resultId missing", call ("echo", params, {}) },
        { "not an object", juce::var ("echo") },
    };
    for (const auto& c : cases)
    {
        // A fresh view for each row ties a stray answer to the row that caused it.
        RecordingWebView view (echoOptions());
        view.handlePageEvent ("__juce__invoke", c.payload);
        EXPECT_TRUE (view.events.empty()) << c.what;
    }

    // The call itself is well formed here; only the event name is wrong.
    RecordingWebView view (echoOptions());
    view.handlePageEvent ("somethingElse", call ("echo", params, 1));
    EXPECT_TRUE (view.events.empty());
}

TEST (WebView, AHiddenViewReceivesNothing)
{
    RecordingWebView view (echoOptions());
    view.showing = false;
    // The native function still runs while the view is hidden; its answer is dropped on the way
    // out, just like the plain event after it.
    view.invoke ("echo", { 1 }, 1);
    view.emitEventIfBrowserIsVisible ("meter", 1);
    EXPECT_TRUE (view.events.empty());
}

TEST (WebView, NeverSendsTheBareWordUndefined)
{
    RecordingWebView view (WebViewOptions().withNativeFunction ("u", [] (const juce::Array<juce::var>&, NativeFunctionCompletion done)
                                                                { done (juce::var::undefined()); }));
    view.invoke ("u", {}, 1);

    // One undefined value sits directly in the object and one inside an array, so the replacement
    // has to go down through both kinds of container.
    auto* inner = new juce::DynamicObject();
    inner->setProperty ("a", juce::var::undefined());
    inner->setProperty ("b", juce::Array<juce::var> { juce::var::undefined(), 2 });
    const juce::var nested (inner);
    view.emitEventIfBrowserIsVisible ("state", nested);

    ASSERT_EQ (view.events.size(), 2u);
    EXPECT_EQ (view.events[0].json, R"({"promiseId": 1, "result": null})");
    EXPECT_EQ (view.events[1].json, R"({"a": null, "b": [null, 2]})");
    // The caller's value is left as it was.
    EXPECT_TRUE (nested.getProperty ("a", {}).isUndefined());
}
} // namespace zb
