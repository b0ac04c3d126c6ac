/*
 * Moves planar audio through a ring buffer whose indices a juce::AbstractFifo keeps: push copies a
 * block in as one run, or two where the ring wraps, and pointers gives pop the read address of
 * every channel.
 */
#include "audio/capture/SampleFifo.h"

namespace zb
{
void SampleFifo::setSize (int channels, int samplesPerChannel)
{
    channels = juce::jlimit (1, 8, channels);
    samplesPerChannel = juce::jmax (1, samplesPerChannel);
    // AbstractFifo keeps one slot free to tell full from empty.
    buffer.setSize (channels, samplesPerChannel + 1, false, true, false);
    fifo.setTotalSize (samplesPerChannel + 1);
    fifo.reset();
}

bool SampleFifo::push (const float* const* channels, int offset, int count)
{
    if (count <= 0)
        return true;
    if (fifo.getFreeSpace() < count)
        return false;
    // The scope moves the write index on only when it is destroyed at return, after the copies, so
    // the consumer can't see samples that aren't written yet.
    const auto scope = fifo.write (count);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* src = channels[c] + offset;
        if (scope.blockSize1 > 0)
            buffer.copyFrom (c, scope.startIndex1, src, scope.blockSize1);
        if (scope.blockSize2 > 0)
            buffer.copyFrom (c, scope.startIndex2, src + scope.blockSize1, scope.blockSize2);
    }
    return true;
}

// setSize's limit of 8 channels keeps this loop inside readPointers.
const float* const* SampleFifo::pointers (int start)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        readPointers[c] = buffer.getReadPointer (c, start);
    return readPointers;
}
} // namespace zb
