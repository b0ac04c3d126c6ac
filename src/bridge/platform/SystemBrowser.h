#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace zb
{
/** Opens the address in the user's browser. Message thread. */
void openInSystemBrowser (const juce::String& url);

/** Replaces what openInSystemBrowser does (tests record the addresses instead of opening a
    browser); an empty function restores the system's browser. Message thread. */
void setSystemBrowserForTesting (std::function<void (const juce::String&)> opener);
} // namespace zb
