#pragma once

#include "bridge/webview/NativeFunction.h"

#include <utility>
#include <vector>

namespace zb
{
/** What a web view is built with: the native functions the page may call. Mirrors the parts of
    JUCE 8's WebBrowserComponent::Options that the bridge uses; a value type. */
class WebViewOptions
{
public:
    /** A copy with the function added under the name (a later one of the same name wins). */
    [[nodiscard]] WebViewOptions withNativeFunction (const juce::Identifier& name, NativeFunction function) const
    {
        auto copy = *this;
        copy.functions.emplace_back (name, std::move (function));
        return copy;
    }

    const std::vector<std::pair<juce::Identifier, NativeFunction>>& getNativeFunctions() const { return functions; }

private:
    std::vector<std::pair<juce::Identifier, NativeFunction>> functions;
};
} // namespace zb
