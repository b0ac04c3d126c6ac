#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <utility>

namespace zb
{
/** A new object with the properties set in list order; a repeated name keeps its first
    position and takes the last value. Every native answer and event payload is built with it.
    Any thread. */
juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> properties);

/** The call's argument at the index, or a void var past the end: a missing argument is never
    an error in itself. Any thread. */
juce::var argAt (const juce::Array<juce::var>& args, int index);

/** {ok: false, error: message}, "ok" first. Any thread. */
juce::var errorResult (const juce::String& message);
} // namespace zb
