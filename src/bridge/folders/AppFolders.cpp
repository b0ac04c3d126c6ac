/*
 * Works out where the product's files live, from two bases: the application data folder holds logs
 * and sessions, the local one holds the web view's data and the cache. Paths are computed anew at
 * each call, and most pass through ensureFolder on the way out. A session id is first cleaned into
 * one folder name, then the resulting path is checked against the sessions root.
 */
#include "bridge/folders/AppFolders.h"

#include <cstdlib>

namespace zb
{
namespace
{
    const char* const productFolderName = "Zembroline";

    // An unset, empty or relative value gives an empty File, which localBase takes as a sign to
    // try its next choice.
    juce::File environmentFolder (const char* name)
    {
        const auto* value = std::getenv (name);
        if (value == nullptr || *value == 0)
            return {};

        const auto text = juce::String::fromUTF8 (value);
        return juce::File::isAbsolutePath (text) ? juce::File (text) : juce::File();
    }

    // The first usable base wins: LOCALAPPDATA, then XDG_DATA_HOME, then .local/share in the home
    // folder.
    juce::File localBase()
    {
        if (auto local = environmentFolder ("LOCALAPPDATA"); local != juce::File())
            return local;

        if (auto data = environmentFolder ("XDG_DATA_HOME"); data != juce::File())
            return data;

        return homeFolder().getChildFile (".local/share");
    }

    // A name that is only dots (or empty once cleaned) would name the sessions root itself or
    // its parent; such names are kept distinct but made harmless.
    juce::String sessionFolderName (const juce::String& sessionId)
    {
        if (sessionId.isEmpty())
            return "unsaved";

        // Characters that are not legal in file names, slashes among them, are removed, so "a/b"
        // becomes "ab" and can't name a nested folder.
        auto name = juce::File::createLegalFileName (sessionId);
        if (name.trim().isEmpty())
            return "unsaved";

        // An id of ".." becomes "--", an ordinary name below the root.
        if (name.containsOnly ("."))
            name = name.replaceCharacter ('.', '-');

        return name;
    }
} // namespace

juce::File homeFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::File appFolder()
{
    return ensureFolder (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile (productFolderName));
}

juce::File logsFolder()
{
    return ensureFolder (appFolder().getChildFile ("logs"));
}

juce::File sessionsRoot()
{
    return appFolder().getChildFile ("sessions");
}

juce::File sessionFolder (const juce::String& sessionId)
{
    const auto root = sessionsRoot();
    auto folder = root.getChildFile (sessionFolderName (sessionId));

    // Last line of defence: whatever the cleaning missed must not leave the root.
    if (folder.getParentDirectory() != root)
        folder = root.getChildFile ("unsaved");

    return ensureFolder (folder);
}

juce::File localFolder()
{
    return localBase().getChildFile (productFolderName);
}

juce::File webViewDataFolder()
{
    return ensureFolder (localFolder().getChildFile ("WebView2"));
}

juce::File cacheFolder()
{
    return ensureFolder (localFolder().getChildFile ("Cache"));
}

juce::File ensureFolder (const juce::File& folder)
{
    if (! folder.isDirectory())
        folder.createDirectory();

    return folder;
}
} // namespace zb
