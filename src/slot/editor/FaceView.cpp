/*
 * Keeps a web view on pages built into the plug-in and names the folder for its storage.
 * Navigation is decided by address prefix alone, while resource requests are looked up by file
 * name in a fixed table whose entries point into the embedded data. The lookups are static and
 * keep no state between calls.
 */
#include "slot/editor/FaceView.h"

#include "bridge/platform/SystemBrowser.h"

#include "SlotAssets.h"

#include <sys/stat.h>

namespace zbhost
{
namespace
{
    struct Served
    {
        const char* name;
        const char* resource; // original file name in the embedded data
        const char* mime;
    };

    constexpr const char* html = "text/html; charset=utf-8";
    constexpr const char* script = "text/javascript; charset=utf-8";

    // Three request names lead to the same page, so the root, the usual index name and the real
    // file name all work.
    const Served served[] = {
        { "", "host.html", html },
        { "index.html", "host.html", html },
        { "host.html", "host.html", html },
        { "zb-keyboard.js", "zb-keyboard.js", script },
        { "zb-faceplate.classic.js", "zb-faceplate.classic.js", script },
    };

    std::optional<zb::WebResource> embedded (const char* fileName, const char* mime)
    {
        // The two asset arrays run in parallel: index i gives the original file name in one and
        // the identifier that getNamedResource expects in the other.
        for (int i = 0; i < SlotAssets::namedResourceListSize; ++i)
            if (juce::String (SlotAssets::originalFilenames[i]) == fileName)
            {
                int size = 0;
                const auto* bytes = SlotAssets::getNamedResource (SlotAssets::namedResourceList[i], size);
                if (bytes == nullptr)
                    return std::nullopt;
                zb::WebResource resource;
                // The bytes are copied, so the returned resource owns its data.
                resource.data.resize ((size_t) size);
                std::memcpy (resource.data.data(), bytes, (size_t) size);
                resource.mimeType = mime;
                return resource;
            }
        return std::nullopt;
    }
} // namespace

FaceView::FaceView (const zb::WebViewOptions& options)
    : zb::BrowserView (options)
{
}

FaceView::~FaceView() = default;

bool FaceView::pageAboutToLoad (const juce::String& url)
{
    return decideNavigation (url);
}

bool FaceView::decideNavigation (const juce::String& url)
{
    // The provider root is tested before the https test because on some platforms JUCE's root is
    // itself an https address, which would otherwise go to the browser.
    if (url.startsWith (getResourceProviderRoot()) || url == "about:blank")
        return true;

    if (url.startsWith ("https://"))
        zb::openInSystemBrowser (url);

    return false;
}

std::optional<zb::WebResource> FaceView::serveResource (const juce::String& path)
{
    // Reduces "/face/host.html?v=2" to "host.html?v=2" and then to "host.html". A path ending in a
    // slash leaves an empty name.
    auto name = path.containsChar ('/') ? path.fromLastOccurrenceOf ("/", false, false) : juce::String();
    name = name.upToFirstOccurrenceOf ("?", false, false);
    for (const auto& s : served)
        if (name == s.name)
            return embedded (s.resource, s.mime);
    return std::nullopt;
}

juce::File FaceView::dataFolder()
{
    // The user's cache folder, never the shared temporary one: another user could plant or
    // read the face's storage there.
    auto base = juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {});
    // A relative XDG_CACHE_HOME is treated like an unset one and falls back to .cache in the home
    // folder.
    juce::File cache = base.isNotEmpty() && juce::File::isAbsolutePath (base)
                           ? juce::File (base)
                           : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");
    const auto folder = cache.getChildFile ("ZembrolineFaceplate");
    folder.createDirectory();
    ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
    return folder;
}

} // namespace zbhost
