/*
 * Builds the var objects that natives answer with and reads call arguments by index without
 * leaving the array.
 */
#include "bridge/core/Results.h"

namespace zb
{
juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        object->setProperty (name, value);

    return juce::var (object);
}

juce::var argAt (const juce::Array<juce::var>& args, int index)
{
    // A negative index is refused as well, so -1 gives a void var.
    return juce::isPositiveAndBelow (index, args.size()) ? args.getReference (index) : juce::var();
}

juce::var errorResult (const juce::String& message)
{
    return makeObject ({ { "ok", false }, { "error", message } });
}
} // namespace zb
