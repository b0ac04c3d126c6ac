#pragma once

#include <juce_core/juce_core.h>

namespace zbhost
{
/** A text the engine returned (UTF-8, owned by the engine); empty for null. */
inline juce::String fromEngine (const char* text)
{
    return text == nullptr ? juce::String() : juce::String::fromUTF8 (text);
}

} // namespace zbhost
