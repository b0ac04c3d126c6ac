#pragma once

#include "bridge/webview/WebViewOptions.h"

namespace zb
{
/** The script every page of a web view gets at document start in its top frame:
    window.__JUCE__ in JUCE 8's shape, so pages written for JUCE 8 work unchanged:
    - postMessage(text): the text reaches the native side as one message;
    - initialisationData: {__juce__platform: [platform], __juce__functions: [names],
      __juce__registeredGlobalEventIds: [], and the options' own values, each an array};
    - backend.addEventListener(eventId, fn) (returns a token), removeEventListener(token),
      emitEvent(eventId, object) (posts {eventId, payload}), emitByBackend(eventId, jsonText).
    postExpression is the platform's JavaScript function that hands a text to native code. */
juce::String makePageScript (const WebViewOptions& options, const juce::StringArray& functionNames, const juce::String& platform, const juce::String& postExpression);

/** The script that delivers one event to the page's listeners. */
juce::String makeEmitScript (const juce::Identifier& eventId, const juce::var& payload);

/** Reads one message the page posted: {eventId (text), payload}. False for anything else. */
bool parsePageMessage (const juce::String& text, juce::Identifier& eventId, juce::var& payload);
} // namespace zb
