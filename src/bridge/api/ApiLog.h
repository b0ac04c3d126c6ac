#pragma once

#include <juce_core/juce_core.h>

namespace zb
{
/** Longest entry text, in characters; anything past it is cut and marked with "...". Error
    bodies and event fields come from the server, so an entry never holds them whole. */
constexpr int maxLogEntryChars = 1024;

/** Appends one line to "api.log" in the logs folder, after the local time as "%H:%M:%S ".
    Line breaks in the text become blanks, so every entry is one line; the text is cut at
    maxLogEntryChars. The log is opened on
    first use, keeping only the file's last 1 MiB. Callers never pass tokens, request bodies
    or query values. Failures to write are not reported. Any thread; lines of concurrent
    callers stay whole. */
void logApi (const juce::String& text);

/** The shape of a JSON value for the log: {a,b:[{c}]}; objects list at most their first 25
    keys, arrays the shape of their first element; scalars and a negative depth give "".
    Any thread. */
juce::String describeJsonShape (const juce::var& value, int depth);

/** The path as the log shows it: without its query, whose values may be private, and on one
    line. */
juce::String pathForLog (const juce::String& path);
} // namespace zb
