#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace zb::net
{
/** Receives the fraction done, 0 to 1, on the downloading thread. */
using ProgressCallback = std::function<void (double fraction)>;

/** The error texts of downloads, besides "cancelled". */
namespace downloadErrors
{
    inline constexpr const char* noConnection = "Couldn't reach Zembroline.";
    inline constexpr const char* interrupted = "The download was interrupted.";
    inline constexpr const char* diskFull = "Not enough disk space to prepare this file.";
    /** The whole file arrived but couldn't take the target's place (a target in use or a folder). */
    inline constexpr const char* notSaved = "Couldn't save the downloaded file.";

    /** "Download failed (<status>)". */
    juce::String failedWithStatus (int status);
} // namespace downloadErrors

/* Downloads are plain GETs without the access token. Each one blocks its calling worker thread
   (a job-pool thread or a library worker): never the message thread or the audio thread.
   cancelFlag (caller-owned, may be null) is polled before connecting, while bytes arrive and
   during every wait; a cancelled download ends with errorOut "cancelled". errorOut (may be
   null) is written only when a download fails. A failed download never touches the target;
   a complete one replaces it through a temporary file beside it. */

/** Asks for the size, then fetches a file of 4 MiB to 512 MiB in parallel ranged parts and
    anything else (or whatever the parts failed to fetch) in one stream with retries. */
bool downloadToFile (const juce::URL& url,
                     const juce::File& target,
                     ProgressCallback onProgress = {},
                     const std::atomic<bool>* cancelFlag = nullptr,
                     juce::String* errorOut = nullptr);

/** One stream, up to 3 attempts with waits of 1, 2 and 4 s; a 4xx answer ends it at once. */
bool downloadStreamed (const juce::URL& url,
                       const juce::File& target,
                       ProgressCallback onProgress = {},
                       const std::atomic<bool>* cancelFlag = nullptr,
                       juce::String* errorOut = nullptr);

/** 2 to 8 ranged parts fetched at once into memory (3 attempts each), written in one pass.
    Sets errorOut only when cancelled. */
bool downloadInParts (const juce::URL& url,
                      const juce::File& target,
                      juce::int64 totalSize,
                      ProgressCallback onProgress = {},
                      const std::atomic<bool>* cancelFlag = nullptr,
                      juce::String* errorOut = nullptr);

/** The file's size from a one-byte ranged request; -1 when the server does not tell it. */
juce::int64 probeContentLength (const juce::URL& url, const std::atomic<bool>* cancelFlag = nullptr);

/** The first 786432 bytes of a file, written straight into the target so a preview can start.
    isComplete tells whether that was the whole file. True when at least one byte was written. */
bool downloadHead (const juce::URL& url, const juce::File& target, bool* isComplete, const std::atomic<bool>* cancelFlag = nullptr);

/** The User-Agent line and, for library stream URLs under the API base, a Referer line;
    joined with "\r\n". */
juce::String downloadHeaders (const juce::URL& url);

/** As above with the API base given. */
juce::String downloadHeaders (const juce::URL& url, const juce::String& apiBase);

/** Sizes and limits of downloads. */
namespace downloadLimits
{
    inline constexpr juce::int64 minParallelSize = 4194304; // 4 MiB
    inline constexpr juce::int64 maxParallelSize = 536870912; // 512 MiB
    inline constexpr juce::int64 headLength = 786432; // 768 KiB

    /** Number of parts for a parallel download of this size: size / 1 MiB, clamped to 2..8. */
    int partCount (juce::int64 size);

    /** Bytes per part; the last part takes the rest. */
    juce::int64 partSize (juce::int64 size);
} // namespace downloadLimits

} // namespace zb::net
