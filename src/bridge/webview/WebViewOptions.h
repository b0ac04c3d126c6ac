#pragma once

#include "bridge/webview/NativeFunction.h"

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace zb
{
/** One answer of the resource provider: the bytes and their MIME type. */
struct WebResource
{
    std::vector<std::byte> data;
    juce::String mimeType;
};

/** Answers the path of a request under the provider root ("/index.html", "/__body/<id>");
    nothing gives a 404. May be called on any thread. */
using ResourceProvider = std::function<std::optional<WebResource> (const juce::String& path)>;

/** What a web view is built with. Mirrors the parts of JUCE 8's WebBrowserComponent::Options
    that the editor uses: native functions, the resource provider, initialisation data, user
    agent, data folder and background colour; a value type. */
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

    [[nodiscard]] WebViewOptions withResourceProvider (ResourceProvider provider) const
    {
        auto copy = *this;
        copy.resources = std::move (provider);
        return copy;
    }

    /** A copy with the value appended to the array kept under the name: the page reads every
        initialisation value as an array, as in JUCE 8. */
    [[nodiscard]] WebViewOptions withInitialisationData (const juce::String& name, const juce::var& value) const
    {
        auto copy = *this;
        for (auto& [key, values] : copy.initialisation)
            if (key == name)
            {
                values.add (value);
                return copy;
            }
        copy.initialisation.push_back ({ name, juce::Array<juce::var> { value } });
        return copy;
    }

    [[nodiscard]] WebViewOptions withUserAgent (const juce::String& agent) const
    {
        auto copy = *this;
        copy.userAgent = agent;
        return copy;
    }

    /** Where the view keeps its storage and cache: a folder of the user's own. */
    [[nodiscard]] WebViewOptions withDataFolder (const juce::File& folder) const
    {
        auto copy = *this;
        copy.dataFolder = folder;
        return copy;
    }

    [[nodiscard]] WebViewOptions withBackgroundColour (juce::Colour colour) const
    {
        auto copy = *this;
        copy.background = colour;
        return copy;
    }

    const std::vector<std::pair<juce::Identifier, NativeFunction>>& getNativeFunctions() const { return functions; }
    const ResourceProvider& getResourceProvider() const { return resources; }
    const std::vector<std::pair<juce::String, juce::Array<juce::var>>>& getInitialisationData() const { return initialisation; }
    const juce::String& getUserAgent() const { return userAgent; }
    const juce::File& getDataFolder() const { return dataFolder; }
    juce::Colour getBackgroundColour() const { return background; }

private:
    std::vector<std::pair<juce::Identifier, NativeFunction>> functions;
    ResourceProvider resources;
    std::vector<std::pair<juce::String, juce::Array<juce::var>>> initialisation;
    juce::String userAgent;
    juce::File dataFolder;
    juce::Colour background { 0xffffffff };
};
} // namespace zb
