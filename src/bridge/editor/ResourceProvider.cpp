#include "bridge/editor/ZembrolineEditor.h"

#include "bridge/api/BodyStore.h"

#include <WebAssets.h>

namespace zb
{
namespace
{
    // The files the page may ask for, by the last segment of the request path, and the name
    // the embedded-file lookup knows each by (the file name without "-", "." as "_").
    constexpr std::pair<const char*, const char*> embeddedFiles[] = {
        { "zb-faceplate.classic.js", "zbfaceplate_classic_js" },
        { "app-backend.js", "appbackend_js" },
        { "app-generate.js", "appgenerate_js" },
        { "app.css", "app_css" },
        { "app.js", "app_js" },
        { "index.html", "index_html" },
        { "instrument-serif-italic.woff2", "instrumentserifitalic_woff2" },
        { "instrument-serif.woff2", "instrumentserif_woff2" },
        { "logo-full.png", "logofull_png" },
        { "logo-mark.png", "logomark_png" },
        { "main.js", "main_js" },
        { "manrope.woff2", "manrope_woff2" },
        { "zb-api.js", "zbapi_js" },
        { "zb-host.js", "zbhost_js" },
        { "zb-orb.js", "zborb_js" },
    };

    WebResource bytesResource (const void* data, size_t size, const juce::String& mime)
    {
        const auto* bytes = static_cast<const std::byte*> (data);
        return { std::vector<std::byte> (bytes, bytes + size), mime };
    }
} // namespace

juce::String mimeTypeFor (const juce::String& fileName)
{
    const auto extension = fileName.fromLastOccurrenceOf (".", false, false).toLowerCase();

    static const std::pair<const char*, const char*> types[] = {
        { "html", "text/html; charset=utf-8" },
        { "js", "text/javascript; charset=utf-8" },
        { "css", "text/css; charset=utf-8" },
        { "svg", "image/svg+xml" },
        { "png", "image/png" },
        { "woff2", "font/woff2" },
        { "woff", "font/woff" },
        { "ttf", "font/ttf" },
        { "json", "application/json; charset=utf-8" },
    };
    for (const auto& [ext, mime] : types)
        if (extension == ext)
            return mime;

    return "application/octet-stream";
}

std::optional<WebResource> ZembrolineEditor::serveResource (const juce::String& path)
{
    static const juce::String bodyPrefix ("/__body/");
    if (path.startsWith (bodyPrefix))
    {
        // The id is the rest as it stands: with a query it names no body.
        const auto body = BodyStore::take (path.substring (bodyPrefix.length()));
        if (! body)
            return std::nullopt;
        return bytesResource (body->toRawUTF8(), body->getNumBytesAsUTF8(), "application/json; charset=utf-8");
    }

    auto relative = path.contains ("/") ? path.fromFirstOccurrenceOf ("/", false, false) : juce::String();
    relative = relative.upToFirstOccurrenceOf ("?", false, false);
    if (path == "/" || relative.isEmpty())
        relative = "index.html";

    // Folders are ignored: a file asked for below any folder is the same file.
    const auto name = relative.fromLastOccurrenceOf ("/", false, false);

    for (const auto& [fileName, resourceName] : embeddedFiles)
    {
        if (name != fileName)
            continue;

        int size = 0;
        if (const auto* data = WebAssets::getNamedResource (resourceName, size))
            return bytesResource (data, (size_t) size, mimeTypeFor (name));
    }
    return std::nullopt;
}
} // namespace zb
