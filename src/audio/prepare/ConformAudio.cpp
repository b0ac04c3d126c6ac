/*
 * Shortens audio to a wanted length with a short fade, and changes its tempo and pitch through a
 * time-stretcher. conformAudio primes the stretcher with the first input samples, processes the
 * rest in chunks and then flushes the tail; the steps depend on that order. The result grows in a
 * second buffer, which is moved into the caller's at the end.
 */
#include "audio/prepare/ConformAudio.h"

#include "audio/stretch/TimeStretcher.h"

#include <cmath>
#include <vector>

namespace zb::audiofiles
{
namespace
{
    // The stretcher takes the file in calls of this many output samples, so its own buffers stay
    // small whatever the file's length; the input of each call follows from one fixed ratio, so
    // the result is that of a single call over the whole file.
    constexpr int outputChunk = 16384;

    std::vector<const float*> readFrom (const juce::AudioBuffer<float>& b, int offset)
    {
        std::vector<const float*> p;
        for (int c = 0; c < b.getNumChannels(); ++c)
            p.push_back (b.getReadPointer (c) + offset);
        return p;
    }

    std::vector<float*> writeTo (juce::AudioBuffer<float>& b, int offset)
    {
        std::vector<float*> p;
        for (int c = 0; c < b.getNumChannels(); ++c)
            p.push_back (b.getWritePointer (c) + offset);
        return p;
    }
} // namespace

void trimWithFade (juce::AudioBuffer<float>& audio, double seconds, double rate)
{
    if (seconds <= 0.0)
        return;

    const auto keep = std::llrint (seconds * rate);
    if (keep <= 0 || keep >= audio.getNumSamples())
        return;

    audio.setSize (audio.getNumChannels(), (int) keep, true);

    // Linear from 1 to exactly 0 on the last sample.
    const int fade = (int) juce::jmin ((juce::int64) (rate * 0.005), keep);
    // At 48000 Hz the fade is 240 samples, multiplied by 1 at i = 0 and by 0 at i = 239; a rate
    // under 200 Hz gives none.
    if (fade <= 0)
        return;
    const int start = (int) keep - fade;
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        auto* s = audio.getWritePointer (c, start);
        // A one-sample fade would divide by zero, so that sample is simply silenced.
        for (int i = 0; i < fade; ++i)
            s[i] *= fade > 1 ? 1.0f - (float) i / (float) (fade - 1) : 0.0f;
    }
}

bool needsConform (double factor, int semitones)
{
    return std::abs (factor - 1.0) > 0.0001 || semitones != 0;
}

juce::String conformAudio (juce::AudioBuffer<float>& audio, double rate, double factor, int semitones)
{
    const juce::String tooShort ("This file is too short to change its tempo.");
    const juce::String badRate ("This file's sample rate can't be conformed.");

    const int length = audio.getNumSamples();
    const int channels = audio.getNumChannels();
    const double f = juce::jlimit (0.25, 4.0, factor);
    const auto out = (int) std::llrint ((double) length / f);
    if (length <= 0 || out <= 0 || channels <= 0)
        return tooShort;

    const auto r = (float) rate;
    const float ratio = (float) length / (float) out;
    // At a ratio of 1.25 a full chunk needs 20480 input samples; the 16 extra cover rounding of
    // the chunk bounds.
    const int maxInput = (int) std::ceil (outputChunk * ratio) + 16;

    dsp::TimeStretcher stretcher;
    if (! stretcher.configure (channels, (int) (r * 0.12f), (int) (r * 0.03f), rate, maxInput, outputChunk))
        return badRate;

    const int seek = (int) ((float) stretcher.outputLatency() * ratio + (float) stretcher.inputLatency());
    if (length < seek)
        return tooShort;
    if (seek > maxInput && ! stretcher.configure (channels, (int) (r * 0.12f), (int) (r * 0.03f), rate, seek, outputChunk))
        return badRate;

    stretcher.setTransposeSemitones ((float) semitones);
    juce::AudioBuffer<float> result (channels, out);
    result.clear();

    if (seek > 0)
        stretcher.outputSeek (readFrom (audio, 0).data(), seek, ratio);

    // process makes the first p output samples and flush the rest. With 96000 samples in, 76800
    // out and a seek of 6000, p is 76800 - 6000 / 1.25 = 72000, and 4800 are flushed.
    const int p = juce::jlimit (0, out, (int) ((float) out - (float) seek / ratio));
    const juce::int64 inputSpan = length - seek;
    for (int o0 = 0; o0 < p; o0 += outputChunk)
    {
        const int o1 = juce::jmin (p, o0 + outputChunk);
        // Each chunk starts where the last ended and the final one ends at length, so no input is
        // skipped or read twice. The product is 64-bit because span times offset can outgrow an
        // int.
        const auto i0 = seek + (int) (inputSpan * o0 / p);
        const auto i1 = seek + (int) (inputSpan * o1 / p);
        stretcher.process (readFrom (audio, i0).data(), i1 - i0, writeTo (result, o0).data(), o1 - o0);
    }

    for (int o0 = p; o0 < out; o0 += outputChunk)
        stretcher.flush (writeTo (result, o0).data(), juce::jmin (outputChunk, out - o0), ratio);

    audio = std::move (result);
    return {};
}
} // namespace zb::audiofiles
