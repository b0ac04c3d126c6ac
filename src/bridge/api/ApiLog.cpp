/*
 * Writes API log entries through one shared file logger and prepares text for them:
 * describeJsonShape reduces a JSON value to its keys, and pathForLog strips a path's query.
 */
#include "bridge/api/ApiLog.h"

#include "bridge/folders/AppFolders.h"

namespace zb
{
namespace
{
    juce::FileLogger& apiLogger()
    {
        // Built by the first call; C++ makes concurrent first calls wait until it is ready.
        static juce::FileLogger logger (logsFolder().getChildFile ("api.log"), "Zembroline API log", 1024 * 1024);
        return logger;
    }
} // namespace

void logApi (const juce::String& text)
{
    // Server texts (error bodies, event fields) may hold line breaks; an entry stays one line.
    auto entry = text.length() > maxLogEntryChars ? text.substring (0, maxLogEntryChars) + "..." : text;
    // The time and the "..." come on top of maxLogEntryChars. Each break becomes one blank, so
    // "\r\n" leaves two.
    apiLogger().logMessage (juce::Time::getCurrentTime().formatted ("%H:%M:%S ") + entry.replaceCharacter ('\r', ' ').replaceCharacter ('\n', ' '));
}

juce::String describeJsonShape (const juce::var& value, int depth)
{
    if (depth < 0)
        return {};

    // An array uses up no depth: at depth 0, [{"a":1}] still gives [{a}]. An array of scalars
    // reads "[]", just like an empty one.
    if (const auto* array = value.getArray())
        return array->isEmpty() ? juce::String ("[]") : "[" + describeJsonShape (array->getReference (0), depth) + "]";

    if (auto* object = value.getDynamicObject())
    {
        juce::StringArray entries;
        for (const auto& property : object->getProperties())
        {
            if (entries.size() == 25)
                break;

            const auto shape = describeJsonShape (property.value, depth - 1);
            // A key stands alone when its value is a scalar or lies below the depth limit.
            entries.add (shape.isEmpty() ? property.name.toString() : property.name.toString() + ":" + shape);
        }
        return "{" + entries.joinIntoString (",") + "}";
    }

    return {};
}

juce::String pathForLog (const juce::String& path)
{
    // Line breaks would let a path forge lines of its own.
    return path.upToFirstOccurrenceOf ("?", false, false).replaceCharacter ('\r', ' ').replaceCharacter ('\n', ' ');
}
} // namespace zb
