#pragma once

#include <juce_core/juce_core.h>

namespace zb::net
{
/** The upper-case form of one letter, the same in every process locale (the C library's
    towupper leaves most non-ASCII letters alone in the "C" locale). Covers Latin, Greek,
    Cyrillic and Armenian; anything else comes back unchanged. */
juce::juce_wchar upperCaseLetter (juce::juce_wchar c) noexcept;

/** The avatar letter: the first character of the trimmed name in upper case, else that of the
    trimmed e-mail, else "Z". */
juce::String initialFor (const juce::String& name, const juce::String& email);

/** The account profile {id, name, email, initial, imageUrl} built from the "user" object of an
    "/api/account" answer (void or a non-object counts as an object without properties). */
juce::var accountProfileFrom (const juce::var& apiUser);

} // namespace zb::net
