/*
 * Chooses how to fetch a file: the probed size decides whether ranged parts are tried first, and
 * the single stream handles the rest. An unknown size arrives as -1, falls below the lower limit
 * and goes straight to the stream.
 */
#include "net/downloads/DownloadWire.h"
#include "net/downloads/Downloads.h"
#include "net/http/Response.h"

namespace zb::net
{
bool downloadToFile (const juce::URL& url,
                     const juce::File& target,
                     ProgressCallback onProgress,
                     const std::atomic<bool>* cancelFlag,
                     juce::String* errorOut)
{
    auto size = probeContentLength (url, cancelFlag);

    if (downloadWire::isCancelled (cancelFlag))
    {
        if (errorOut != nullptr)
            *errorOut = errors::cancelled;
        return false;
    }

    if (size >= downloadLimits::minParallelSize && size <= downloadLimits::maxParallelSize)
    {
        // onProgress is copied here because the stream may still need it; its reports then start
        // again from the beginning.
        if (downloadInParts (url, target, size, onProgress, cancelFlag, errorOut))
            return true;

        if (downloadWire::isCancelled (cancelFlag))
            return false;
    }

    return downloadStreamed (url, target, std::move (onProgress), cancelFlag, errorOut);
}

} // namespace zb::net
