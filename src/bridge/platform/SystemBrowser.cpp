#include "bridge/platform/SystemBrowser.h"

namespace zb
{
namespace
{
    std::function<void (const juce::String&)>& browserOverride()
    {
        static std::function<void (const juce::String&)> opener;
        return opener;
    }
} // namespace

void openInSystemBrowser (const juce::String& url)
{
    if (auto& opener = browserOverride())
    {
        opener (url);
        return;
    }

    juce::URL (url).launchInDefaultBrowser();
}

void setSystemBrowserForTesting (std::function<void (const juce::String&)> opener)
{
    browserOverride() = std::move (opener);
}
} // namespace zb
