#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace zb
{
/** A planar single-producer single-consumer sample FIFO that takes blocks whole or not at all.

    The producer (the audio thread) and the consumer (the writer thread) meet only through the
    atomic indices of a juce::AbstractFifo: no lock, no signal, no allocation after setSize. */
class SampleFifo
{
public:
    /** Message thread only: allocates. Empties the FIFO. */
    void setSize (int channels, int samplesPerChannel);

    int getNumChannels() const { return buffer.getNumChannels(); }

    /** Producer side, wait-free: copies count samples of each channel, starting at the given
        offset, or nothing when they do not all fit. */
    bool push (const float* const* channels, int offset, int count);

    /** Consumer side, wait-free: samples ready to be read. */
    int getNumReady() const { return fifo.getNumReady(); }

    /** Consumer side, wait-free: hands up to count ready samples to use (channel pointers,
        sample count) in at most two runs, then frees them. Returns the samples handed over. */
    template <typename Use>
    int pop (int count, Use&& use)
    {
        const auto scope = fifo.read (juce::jmin (count, fifo.getNumReady()));
        if (scope.blockSize1 > 0)
            use (pointers (scope.startIndex1), scope.blockSize1);
        if (scope.blockSize2 > 0)
            use (pointers (scope.startIndex2), scope.blockSize2);
        return scope.blockSize1 + scope.blockSize2;
    }

private:
    const float* const* pointers (int start);

    juce::AbstractFifo fifo { 1 };
    juce::AudioBuffer<float> buffer;
    const float* readPointers[8] {};
};
} // namespace zb
