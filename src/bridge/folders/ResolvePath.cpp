#include "bridge/folders/ResolvePath.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace zb
{
namespace
{
    constexpr int maxLinks = 8;

    bool realPath (const juce::String& path, juce::String& result)
    {
        char buffer[PATH_MAX];
        if (::realpath (path.toRawUTF8(), buffer) == nullptr)
            return false;

        result = juce::String::fromUTF8 (buffer);
        return true;
    }

    bool isSymbolicLink (const juce::String& path)
    {
        struct stat info;
        return ::lstat (path.toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode);
    }

    juce::String readLink (const juce::String& path)
    {
        char buffer[PATH_MAX];
        const auto length = ::readlink (path.toRawUTF8(), buffer, sizeof (buffer) - 1);
        if (length <= 0)
            return {};

        return juce::String::fromUTF8 (buffer, (int) length);
    }

    // Empty when following stops on a link (out of budget, or unreadable): where that link
    // leads is unknown, and its own location must never pass for where a write would land.
    juce::File resolve (const juce::File& file, int& linksLeft)
    {
        auto path = file.getFullPathName();

        for (;;)
        {
            juce::String resolved;
            if (realPath (path, resolved))
                return juce::File (resolved);

            const juce::File current (path);

            // A dangling link: follow it by hand so its location isn't mistaken for its target.
            if (isSymbolicLink (path))
            {
                const auto target = readLink (path);
                if (target.isEmpty() || linksLeft <= 0)
                    return {};

                --linksLeft;
                path = current.getParentDirectory().getChildFile (target).getFullPathName();
                continue;
            }

            const auto parent = current.getParentDirectory();
            if (parent == current)
                return current;

            const auto resolvedParent = resolve (parent, linksLeft);
            if (resolvedParent == juce::File())
                return {};

            return resolvedParent.getChildFile (current.getFileName());
        }
    }
} // namespace

juce::File resolvePath (const juce::File& file)
{
    if (file == juce::File())
        return file;

    int linksLeft = maxLinks;
    return resolve (file, linksLeft);
}
} // namespace zb
