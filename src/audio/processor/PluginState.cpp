/*
 * Wraps the page's session in a JSON object for the host to store, and reads it back from bytes
 * that may hold anything.
 */
#include "audio/processor/PluginState.h"

#include "net/text/ForeignJson.h"
#include "net/text/ForeignText.h"

namespace zb
{
namespace
{
    juce::String toSingleLine (juce::DynamicObject::Ptr object)
    {
        return juce::JSON::toString (juce::var (object.get()), true);
    }
} // namespace

juce::String PluginState::encode (const juce::var& uiState)
{
    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    object->setProperty ("schema", 1);
    object->setProperty ("ui", uiState);
    auto text = toSingleLine (object);

    // The limit applies to the whole text, wrapper included. The bare object still decodes, to a
    // void value, so callers can tell it from unreadable bytes.
    if (text.getNumBytesAsUTF8() > maxBytes)
    {
        juce::DynamicObject::Ptr bare (new juce::DynamicObject());
        bare->setProperty ("schema", 1);
        text = toSingleLine (bare);
    }
    return text;
}

std::optional<juce::var> PluginState::decode (const void* data, int size)
{
    if (data == nullptr || size <= 0)
        return std::nullopt;

    // The host hands back whatever its project file holds.
    const auto parsed = net::parseForeignJson (net::decodeForeignText (data, (size_t) size));
    // Null for arrays and plain values as well, which therefore count as no state.
    if (auto* object = parsed.getDynamicObject())
        return object->getProperty ("ui");
    return std::nullopt;
}
} // namespace zb
