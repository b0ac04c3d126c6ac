/*
 * Converts a buffer's sample rate channel by channel. Each channel is copied into a zero-padded
 * scratch block and run through an interpolator from there.
 */
#include "audio/files/Resample.h"

#include <cmath>

namespace zb::audiofiles
{
juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& input, double fromRate, double toRate)
{
    if (std::abs (fromRate - toRate) < 0.5 || fromRate <= 0.0 || toRate <= 0.0)
        return input;

    // Input samples per output sample: 96000 to 48000 Hz gives 2, so 1001 samples become 501.
    const double speed = fromRate / toRate;
    const int length = input.getNumSamples();
    const int outLength = (int) std::ceil ((double) length / speed);
    juce::AudioBuffer<float> output (input.getNumChannels(), outLength);

    // The interpolator reads ahead of what it outputs; past the input's end it is fed zeros.
    const int padded = juce::jmax (length, (int) std::ceil (outLength * speed)) + 64;
    juce::HeapBlock<float> source ((size_t) padded, true);

    for (int c = 0; c < input.getNumChannels(); ++c)
    {
        juce::FloatVectorOperations::copy (source.get(), input.getReadPointer (c), length);
        juce::FloatVectorOperations::clear (source.get() + length, padded - length);
        // An interpolator keeps the samples it last saw, so a fresh one per channel stops one
        // channel leaking into the next.
        juce::LagrangeInterpolator interpolator;
        interpolator.process (speed, source.get(), output.getWritePointer (c), outLength);
    }
    return output;
}
} // namespace zb::audiofiles
