/*
 * Public checks name the calling function, ask the host which thread this is, or compare with the
 * constructing thread's id, and pass any mismatch to one reporter that logs and asserts.
 */
#include "clap/ThreadRules.h"

#include <juce_core/juce_core.h>

#include <cstdio>

namespace zb::clap
{
// Only a reference to the extensions is kept, so they must outlive this object.
ThreadRules::ThreadRules (const HostExtensions& hostIn)
    : host (hostIn), mainThreadId (std::this_thread::get_id())
{
}

void ThreadRules::mainThread (const char* function) const
{
    if constexpr (enabled)
        if (! isMainThread())
            report (function, "the main thread");
}

void ThreadRules::audioThread (const char* function) const
{
    if constexpr (enabled)
        if (! isAudioThread())
            report (function, "the audio thread");
}

bool ThreadRules::isMainThread() const
{
    if (host.threadCheck != nullptr && host.threadCheck->is_main_thread != nullptr)
        return host.threadCheck->is_main_thread (host.host);
    return std::this_thread::get_id() == mainThreadId;
}

bool ThreadRules::isAudioThread() const
{
    if (host.threadCheck != nullptr && host.threadCheck->is_audio_thread != nullptr)
        return host.threadCheck->is_audio_thread (host.host);
    // Without the host's check, any thread but the creating one counts as audio.
    return std::this_thread::get_id() != mainThreadId;
}

void ThreadRules::report (const char* function, const char* rule) const
{
    // A fixed buffer: the report may come from a host's audio thread.
    char line[160];
    // Longer text is cut to 159 characters plus the terminator.
    std::snprintf (line, sizeof (line), "%s was called off %s", function, rule);
    host.log (CLAP_LOG_HOST_MISBEHAVING, line);
    jassertfalse;
}
} // namespace zb::clap
