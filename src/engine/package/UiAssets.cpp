/*
 * Looks up a media type in a fixed table by exact, case-sensitive match, so "PNG" finds nothing;
 * the result is a string literal that the caller must not free.
 */
#include "package/UiAssets.h"

#include <utility>

namespace zb
{
const char* uiAssetMimeType (const std::string& extension)
{
    static const std::pair<const char*, const char*> types[] = {
        { "png", "image/png" },
        { "jpg", "image/jpeg" },
        { "jpeg", "image/jpeg" },
        { "webp", "image/webp" },
        { "gif", "image/gif" },
        { "svg", "image/svg+xml" },
        { "ttf", "font/ttf" },
        { "otf", "font/otf" },
        { "woff", "font/woff" },
        { "woff2", "font/woff2" },
    };
    for (const auto& [ext, mime] : types)
        if (extension == ext)
            return mime;
    return nullptr;
}
} // namespace zb
