#include "bridge/editor/ZembrolineEditor.h"

#include "bridge/platform/SystemBrowser.h"

namespace zb
{
namespace
{
    bool isWebLink (const juce::String& url)
    {
        return url.startsWithIgnoreCase ("https://") || url.startsWithIgnoreCase ("http://");
    }
} // namespace

bool ZembrolineEditor::WebView::pageAboutToLoad (const juce::String& url)
{
    if (url.startsWith (getResourceProviderRoot()) || url == "about:blank")
        return true;

    // The window never leaves the embedded page; web links open in the user's browser.
    if (isWebLink (url))
        openInSystemBrowser (url);

    return false;
}

void ZembrolineEditor::WebView::newWindowAttemptingToLoad (const juce::String& url)
{
    if (isWebLink (url))
        openInSystemBrowser (url);
}
} // namespace zb
