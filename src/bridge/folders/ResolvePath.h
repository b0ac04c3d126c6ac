#pragma once

#include <juce_core/juce_core.h>

namespace zb
{
/** The file's real location: every symbolic link on the way is followed, in the folders above
    the file as well as the file itself, so a link inside one of our folders can't pass off
    its target as ours. Parts that don't exist yet are kept as given below the deepest folder
    that does. At most 8 links are followed: when they run out on a link (a loop, a long chain
    of dangling links) or a link can't be read, the answer is an empty File, which lies inside
    no folder. Any thread. */
juce::File resolvePath (const juce::File& file);
} // namespace zb
