#include "files/imports/FreeName.h"

#include <mutex>

namespace zb
{
juce::File claimFreeSibling (const juce::File& wanted)
{
    static std::mutex claiming;
    const std::lock_guard<std::mutex> lock (claiming);

    if (! wanted.getParentDirectory().createDirectory())
        return {};

    const auto file = wanted.exists() ? wanted.getNonexistentSibling (false) : wanted;
    if (! file.create())
        return {};
    return file;
}

bool writeThroughTemporary (const juce::File& target, const std::function<bool (const juce::File& temporary)>& write)
{
    const auto temporary = target.getSiblingFile ("." + target.getFileName() + "." + juce::Uuid().toString().substring (0, 8) + ".part");
    const bool ok = write (temporary) && temporary.moveFileTo (target);
    temporary.deleteFile();
    return ok;
}
} // namespace zb
