#include "files/imports/FreeName.h"

#include <cstdio>
#include <mutex>

namespace zb
{
bool makeFolder (const juce::File& folder)
{
    return folder.createDirectory().wasOk() || folder.isDirectory();
}

juce::File claimFreeSibling (const juce::File& wanted)
{
    static std::mutex claiming;
    const std::lock_guard<std::mutex> lock (claiming);

    if (! makeFolder (wanted.getParentDirectory()))
        return {};

    const auto file = wanted.exists() ? wanted.getNonexistentSibling (false) : wanted;
    if (! file.create())
        return {};
    return file;
}

bool writeThroughTemporary (const juce::File& target, const std::function<bool (const juce::File& temporary)>& write)
{
    const auto temporary = target.getSiblingFile ("." + target.getFileName() + "." + juce::Uuid().toString().substring (0, 8) + ".part");
    // rename() replaces the target in one step; juce::File::moveFileTo deletes it first, and in
    // that gap another job could claim the name.
    const bool ok = write (temporary) && std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
    temporary.deleteFile();
    return ok;
}
} // namespace zb
