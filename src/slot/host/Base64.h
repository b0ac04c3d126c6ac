#pragma once

#include <juce_core/juce_core.h>

namespace zbhost
{
/** Standard Base64 (RFC 4648) as the saved state stores it. Blanks, tabs and line breaks are
    ignored; the first other character outside the alphabet ends decoding and what was
    decoded so far stays. */
void decodeBase64 (const juce::String& text, juce::MemoryBlock& out);

} // namespace zbhost
