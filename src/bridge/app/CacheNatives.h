#pragma once

#include <juce_core/juce_core.h>

namespace zb
{
/** The native `cache_clear`: deletes the cache's "downloads" and "previews" folders (a failure
    or a missing folder is ignored) and answers {ok: true}. Message thread. */
juce::var cacheClear();

/** The native `cache_size`: {bytes: the total size of every file below the cache folder,
    hidden ones included}. Message thread. */
juce::var cacheSize();
} // namespace zb
