/*
 * Empties and measures the cache directly on disk, with no running total to keep in step. The size
 * covers the whole cache folder but clearing removes two subfolders, so it can stay above 0
 * afterwards.
 */
#include "bridge/app/CacheNatives.h"

#include "bridge/core/Results.h"
#include "bridge/folders/AppFolders.h"

namespace zb
{
juce::var cacheClear()
{
    const auto cache = cacheFolder();
    for (const auto* name : { "downloads", "previews" })
        cache.getChildFile (name).deleteRecursively();

    return makeObject ({ { "ok", true } });
}

juce::var cacheSize()
{
    juce::int64 bytes = 0;
    const auto cache = cacheFolder();
    // A missing cache folder counts as 0 bytes.
    if (cache.isDirectory())
        for (const auto& file : cache.findChildFiles (juce::File::findFiles, true, "*"))
            bytes += juce::jmax ((juce::int64) 0, file.getSize());

    return makeObject ({ { "bytes", bytes } });
}
} // namespace zb
