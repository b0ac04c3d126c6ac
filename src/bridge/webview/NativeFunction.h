#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace zb
{
/** Answers one call of the page; call it once, at once or later. The JUCE 8 shape of
    WebBrowserComponent::NativeFunctionCompletion. */
using NativeFunctionCompletion = std::function<void (juce::var)>;

/** A function the page can call by name, with the call's params in order. The JUCE 8 shape of
    WebBrowserComponent::NativeFunction. Called on the message thread. */
using NativeFunction = std::function<void (const juce::Array<juce::var>&, NativeFunctionCompletion)>;
} // namespace zb
