#pragma once

#include "bridge/webview/WebView.h"

#include <vector>

namespace zb::test
{
/** A web view without a window: records every event exactly as the page script would receive
    it (name and JSON text), and plays the page's side of native calls. */
class RecordingWebView : public WebView
{
public:
    struct Event
    {
        juce::String name;
        juce::String json;
        juce::var payload() const { return juce::JSON::parse (json); }
    };

    explicit RecordingWebView (const WebViewOptions& options)
        : WebView (options) {}

    bool isShowing() const override { return showing; }

    /** What the page script does for a call: "__juce__invoke" {name, params, resultId}. */
    void invoke (const juce::String& name, const juce::Array<juce::var>& params, int resultId)
    {
        auto* call = new juce::DynamicObject();
        call->setProperty ("name", name);
        call->setProperty ("params", params);
        call->setProperty ("resultId", resultId);
        handlePageEvent ("__juce__invoke", juce::var (call));
    }

    /** The completions the page received for the result id. */
    std::vector<juce::var> answersFor (int resultId) const
    {
        std::vector<juce::var> answers;
        for (const auto& e : events)
            if (e.name == "__juce__complete" && (int) e.payload().getProperty ("promiseId", -1) == resultId)
                answers.push_back (e.payload().getProperty ("result", {}));
        return answers;
    }

    /** The events of that name, in order, as their payloads. */
    std::vector<juce::var> eventsNamed (const juce::String& name) const
    {
        std::vector<juce::var> found;
        for (const auto& e : events)
            if (e.name == name)
                found.push_back (e.payload());
        return found;
    }

    bool showing = true;
    std::vector<Event> events;

protected:
    void sendEventToPage (const juce::Identifier& eventId, const juce::var& payload) override
    {
        events.push_back ({ eventId.toString(), juce::JSON::toString (payload, true) });
    }
};

/** The JSON text of a value on one line, for comparisons. */
inline juce::String json (const juce::var& value) { return juce::JSON::toString (value, true); }
} // namespace zb::test
