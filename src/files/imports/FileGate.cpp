/*
 * Accepts a path only when it is absolute, names an existing file rather than a folder, and lies
 * in a managed or granted place.
 */
#include "files/imports/FileGate.h"

#include "bridge/folders/GrantedPaths.h"

namespace zb
{
juce::File fileFromPage (const juce::String& path)
{
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return {};
    return juce::File (path);
}

bool isAvailableFile (const juce::String& path)
{
    const auto file = fileFromPage (path);
    if (file == juce::File() || ! file.existsAsFile())
        return false;
    return isManagedPath (file) || isGrantedPath (file);
}
} // namespace zb
