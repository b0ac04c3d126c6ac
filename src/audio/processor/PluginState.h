#pragma once

#include <juce_core/juce_core.h>

namespace zb
{
/** The processor's saved state: the UTF-8 text of {"schema": 1, "ui": <the page's session>} in
    JUCE's single-line JSON. Hosts keep these bytes inside their projects, so the text and the
    size limit stay as they are. */
struct PluginState
{
    /** Largest state text in UTF-8 bytes; a longer one is saved without its "ui". */
    static constexpr size_t maxBytes = 65536;

    /** The saved text for this UI state. */
    static juce::String encode (const juce::var& uiState);

    /** The "ui" of a saved state when the bytes hold a JSON object (void when it has none);
        nothing when they hold anything else. */
    static std::optional<juce::var> decode (const void* data, int size);
};
} // namespace zb
