#pragma once

#include <cstddef>
#include <vector>

namespace zb
{

/** One decoded sample slot at the engine's sample rate.

    A stereo buffer fills both channels; a mono buffer fills only left and the sampler plays
    it on both outputs. Built on the control thread, read by the audio thread once installed,
    never resized after that.
*/
struct SampleBuffer
{
    std::vector<float> left;
    std::vector<float> right;
    bool stereo = false;

    /** Frames per channel. */
    std::size_t length() const noexcept { return left.size(); }

    /** Bytes of sample memory the buffer holds. */
    std::size_t memoryBytes() const noexcept { return (left.size() + right.size()) * sizeof (float); }
};

} // namespace zb
