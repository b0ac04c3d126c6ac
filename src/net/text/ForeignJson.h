#pragma once

#include <juce_core/juce_core.h>

namespace zb::net
{
/** Deepest nesting of arrays and objects accepted in JSON from outside. JUCE's parser goes one
    call deeper for every level, so a body of a hundred thousand "[" overflows the stack of
    the thread parsing it; real answers stay within a few dozen levels. */
constexpr int maxJsonDepth = 512;

/** juce::JSON::parse for text from outside (answers, events, files other processes write):
    a text nesting deeper than maxJsonDepth is refused before the parser sees it, with a
    failed result and a void value. A byte-order mark in front is ignored. Any thread. */
juce::Result parseForeignJson (const juce::String& text, juce::var& parsed);

/** The same, giving the value; void when the text is refused or is not JSON. */
juce::var parseForeignJson (const juce::String& text);

} // namespace zb::net
