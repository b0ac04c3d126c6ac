#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace zb
{
/** Creates the folder (and its parents) unless it exists; true when it is a folder now. Safe when
    several jobs create the same folder at once: juce::File::createDirectory fails for the one
    whose mkdir comes second. */
bool makeFolder (const juce::File& folder);

/** Claims the first free sibling of the wanted file (the wanted file itself when it is free;
    take.wav, take2.wav, take3.wav ...) by creating it empty, so that two jobs choosing a name at
    the same moment never pick the same one. A default File when nothing could be created.
    The caller fills the claimed file or deletes it. Any thread. */
juce::File claimFreeSibling (const juce::File& wanted);

/** Writes through a temporary sibling that replaces the target in one step, only once write()
    returned true: a failure leaves the target as it was, and the target's name is never free
    in between. The temporary file is removed either way. */
bool writeThroughTemporary (const juce::File& target, const std::function<bool (const juce::File& temporary)>& write);
} // namespace zb
