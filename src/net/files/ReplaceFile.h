#pragma once

#include <juce_core/juce_core.h>

namespace zb::net
{
/** Writes the text as UTF-8 (as it stands, no byte-order mark) to a new sibling named after the
    target with "." + random hexadecimal + ".tmp" appended, then renames that over the target in
    one step: a reader in any process sees the old file or the new one, never a partial file and
    never no file. A failed rename is tried again up to attempts times in all, 100 ms apart (on
    Windows a reader that holds the target open makes it fail for a moment). True when the
    target now holds the text; the temporary file is gone either way. Any thread. */
bool replaceFileWithText (const juce::File& target, const juce::String& text, int attempts = 1);
} // namespace zb::net
