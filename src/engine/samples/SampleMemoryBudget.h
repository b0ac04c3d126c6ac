#pragma once

#include <cstddef>

namespace zb
{

/** The decoded sample memory one package may hold across all its slots.

    Without a bound a few kilobytes of FLAC silence, upsampled to the engine rate, would
    allocate gigabytes on load. The loader charges each buffer before it decodes it.
    Control thread only.
*/
class SampleMemoryBudget
{
public:
    /** 512 MiB: room for the longest sample (five minutes of stereo) at 192 kHz. */
    static constexpr std::size_t packageLimit = std::size_t (512) * 1024 * 1024;

    explicit SampleMemoryBudget (std::size_t limitBytes = packageLimit) noexcept
        : limit (limitBytes)
    {
    }

    /** Charges bytes when they fit; false and nothing charged when they don't. */
    bool take (std::size_t bytes) noexcept
    {
        if (bytes > limit - used)
            return false;
        used += bytes;
        return true;
    }

    /** Gives back what a buffer that is no longer kept was charged. */
    void release (std::size_t bytes) noexcept { used = bytes > used ? 0 : used - bytes; }

    std::size_t usedBytes() const noexcept { return used; }
    std::size_t limitBytes() const noexcept { return limit; }

private:
    std::size_t limit;
    std::size_t used = 0;
};

} // namespace zb
