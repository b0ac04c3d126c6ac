#pragma once

#include "bridge/webview/BrowserView.h"

#include <optional>

namespace zbhost
{
/** The slot's web face: the layer's web view kept on the embedded face page. Web links open in
    the user's browser; every other address is refused. */
class FaceView : public zb::BrowserView
{
public:
    explicit FaceView (const zb::WebViewOptions& options);
    ~FaceView() override;

    bool pageAboutToLoad (const juce::String& url) override;

    /** The navigation rule: the provider root and "about:blank" load; an "https://" address
        opens in the user's browser and does not load; nothing else loads or opens. */
    static bool decideNavigation (const juce::String& url);

    /** The face page and its two scripts by the request path's last segment (before any
        "?"); nothing for any other name. Any thread. */
    static std::optional<zb::WebResource> serveResource (const juce::String& path);

    /** "ZembrolineFaceplate" in the user's own cache folder, private to the user (0700) and
        shared by every slot of both builds. Created when missing. */
    static juce::File dataFolder();
};

} // namespace zbhost
