#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace zb::net::fuzz
{
/** The most UTF-8 bytes a decoded run can hold: three (U+FFFD) for each byte sent. */
inline size_t decodedLimit (size_t bytesSent) { return bytesSent * 3; }

/** Stops the run when the text is not well-formed UTF-8 or holds more than maxBytes, and walks
    it with the operations that once stepped past its end, so AddressSanitizer sees any such
    read. */
inline void checkDecoded (const juce::String& text, size_t maxBytes)
{
    const auto bytes = text.getNumBytesAsUTF8();
    if (bytes > maxBytes || strlen (text.toRawUTF8()) != bytes
        || ! juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) bytes))
        abort();

    (void) text.trim();
    (void) text.trimStart().trimEnd();
    (void) text.length();
    (void) text.toLowerCase();
    (void) text.upToFirstOccurrenceOf (":", false, false).trim();
}
} // namespace zb::net::fuzz
