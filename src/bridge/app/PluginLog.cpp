#include "bridge/app/PluginLog.h"

#include "bridge/folders/AppFolders.h"

namespace zb
{
void writePluginLog (const juce::String& text)
{
    // Opened once per process, thread-safely; it trims the file only when it opens it.
    static const std::unique_ptr<juce::FileLogger> logger = []
    {
        const auto file = ensureFolder (logsFolder()).getChildFile ("plugin.log");
        return std::make_unique<juce::FileLogger> (file, "Zembroline plugin log", (juce::int64) 2 * 1024 * 1024);
    }();

    logger->logMessage (text);
}
} // namespace zb
