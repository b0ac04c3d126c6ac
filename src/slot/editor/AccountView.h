#pragma once

#include "slot/sync/SyncReport.h"

#include <juce_core/juce_core.h>

namespace zbhost
{
/** What the native account button and line say. */
struct AccountTexts
{
    juce::String button, line;
    bool enabled = true;
};

/** The native button and line for the sign-in manager's state object, the sync's running
    flag and last report, the library's mode and the audio index's record count. */
AccountTexts nativeAccountTexts (const juce::var& state, bool running, const SyncReport& report, bool audioMode, int audioCount);

/** The account object the face gets ({state, code, who, running, line, error, audioLine}). */
juce::var accountObjectFor (const juce::var& state, bool running, const SyncReport& report, int audioCount);

} // namespace zbhost
