#pragma once

#include <juce_core/juce_core.h>

namespace zb
{
/** The folders where the main product keeps its files. Each function computes its folder at
    every call and, unless said otherwise, creates it (parents included) when it is missing. A
    folder that cannot be created is returned all the same; the caller's file operation then
    fails with its own message. Any thread. */

/** The user's profile folder ($HOME); not created. */
juce::File homeFolder();

/** The roaming application data folder ("Zembroline" below the XDG config folder). */
juce::File appFolder();

/** "logs" in the application folder. */
juce::File logsFolder();

/** "sessions" in the application folder; not created (only session folders below it are). */
juce::File sessionsRoot();

/** The session's folder below the sessions root; "unsaved" for an empty id. The id comes from
    the host's project, so whatever it holds the result is always a direct child of the root. */
juce::File sessionFolder (const juce::String& sessionId);

/** The local base ($LOCALAPPDATA when set and not empty, else the XDG data folder), then
    "Zembroline"; not created. */
juce::File localFolder();

/** "WebView2" in the local folder: the web view's user data. */
juce::File webViewDataFolder();

/** "Cache" in the local folder: downloads and previews. */
juce::File cacheFolder();

/** Creates the folder when it is not an existing folder; returns it unchanged. */
juce::File ensureFolder (const juce::File& folder);
} // namespace zb
