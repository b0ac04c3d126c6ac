/*
 * Builds the scripts that native code runs in a page and reads the messages the page posts back.
 * The page script sets up window.__JUCE__ once per document; an emit script then calls
 * emitByBackend on that object, so it only works after the page script has run. In the other
 * direction emitEvent posts a JSON text, which parsePageMessage splits into an event id and a
 * payload.
 */
#include "bridge/webview/PageScript.h"

namespace zb
{
namespace
{
    // The second argument keeps the JSON on one line. A text value comes out quoted and escaped,
    // so the result also serves as a JavaScript string literal.
    juce::String jsonText (const juce::var& value)
    {
        return juce::JSON::toString (value, true);
    }

    // Initialisation values are arrays even for a single entry: the platform "linux" becomes
    // ["linux"].
    juce::var arrayOf (const juce::StringArray& texts)
    {
        juce::Array<juce::var> values;
        for (const auto& text : texts)
            values.add (text);
        return values;
    }
} // namespace

juce::String makePageScript (const WebViewOptions& options, const juce::StringArray& functionNames, const juce::String& platform, const juce::String& postExpression)
{
    auto* data = new juce::DynamicObject();
    data->setProperty ("__juce__platform", arrayOf ({ platform }));
    data->setProperty ("__juce__functions", arrayOf (functionNames));
    data->setProperty ("__juce__registeredGlobalEventIds", juce::Array<juce::var>());
    // These are set last, so an option that uses one of the three names above replaces that value.
    for (const auto& [name, values] : options.getInitialisationData())
        data->setProperty (name, values);

    // The early return keeps existing listeners if the script runs twice in one document.
    // postExpression is pasted in as code, so it must be a complete JavaScript expression.
    // emitByBackend parses the payload once and hands the same value to each listener. It walks a
    // copy of the list, so a listener can add or remove others during the call, and it catches
    // exceptions so that one failing listener doesn't stop the rest.
    return "(function () {\n"
           "  'use strict';\n"
           "  if (window.__JUCE__ !== undefined) return;\n"
           "  const post = "
           + postExpression + ";\n"
                              "  const listeners = new Map();\n"
                              "  let nextListenerId = 1;\n"
                              "  const backend = {\n"
                              "    addEventListener(eventId, fn) {\n"
                              "      if (!listeners.has(eventId)) listeners.set(eventId, new Map());\n"
                              "      const id = nextListenerId++;\n"
                              "      listeners.get(eventId).set(id, fn);\n"
                              "      return [eventId, id];\n"
                              "    },\n"
                              "    removeEventListener(token) {\n"
                              "      const list = Array.isArray(token) ? listeners.get(token[0]) : undefined;\n"
                              "      if (list !== undefined) list.delete(token[1]);\n"
                              "    },\n"
                              "    emitEvent(eventId, object) {\n"
                              "      post(JSON.stringify({ eventId: eventId, payload: object }));\n"
                              "    },\n"
                              "    emitByBackend(eventId, payload) {\n"
                              "      const list = listeners.get(eventId);\n"
                              "      if (list === undefined) return;\n"
                              "      const value = JSON.parse(payload);\n"
                              "      for (const fn of Array.from(list.values())) {\n"
                              "        try { fn(value); } catch (e) { console.error(e); }\n"
                              "      }\n"
                              "    },\n"
                              "  };\n"
                              "  window.__JUCE__ = {\n"
                              "    postMessage: function (text) { post(String(text)); },\n"
                              "    initialisationData: "
           + jsonText (juce::var (data)) + ",\n"
                                           "    backend: backend,\n"
                                           "  };\n"
                                           "})();\n";
}

// For the event "meter" with the payload 1 the result is
// window.__JUCE__.backend.emitByBackend("meter", "1"); the inner jsonText writes the value and the
// outer one quotes that text.
juce::String makeEmitScript (const juce::Identifier& eventId, const juce::var& payload)
{
    // The payload travels as a JSON text inside a string literal and is parsed by the page, so
    // no value can ever be read as code.
    return "window.__JUCE__.backend.emitByBackend(" + jsonText (eventId.toString()) + ", "
           + jsonText (jsonText (payload)) + ");";
}

// The two outputs are written only when the whole message is accepted; on false they keep their
// old values.
bool parsePageMessage (const juce::String& text, juce::Identifier& eventId, juce::var& payload)
{
    juce::var message;
    if (juce::JSON::parse (text, message).failed() || ! message.isObject())
        return false;

    // An empty id is turned away before the Identifier is built, because JUCE identifiers must not
    // be empty.
    const auto id = message.getProperty ("eventId", {});
    if (! id.isString() || id.toString().isEmpty())
        return false;

    eventId = juce::Identifier (id.toString());
    // A message without a payload is still valid and yields a void value.
    payload = message.getProperty ("payload", {});
    return true;
}
} // namespace zb
