#include "bridge/platform/SystemBrowser.h"

#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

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

    // JUCE's launchInDefaultBrowser hands the address to /bin/sh unescaped, so a link holding
    // $(...) would run a command. xdg-open gets it as one argument, with no shell.
    const auto text = url.toStdString();
    const char* argv[] = { "xdg-open", text.c_str(), nullptr };
    pid_t pid = 0;
    if (::posix_spawnp (&pid, "xdg-open", nullptr, nullptr, const_cast<char**> (argv), environ) == 0)
        std::thread ([pid]
                     { ::waitpid (pid, nullptr, 0); })
            .detach();
}

void setSystemBrowserForTesting (std::function<void (const juce::String&)> opener)
{
    browserOverride() = std::move (opener);
}
} // namespace zb
