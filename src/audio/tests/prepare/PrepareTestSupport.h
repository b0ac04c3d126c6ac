#pragma once

#include "../support/Fixtures.h"

#include <cmath>

namespace zb::testing
{
/** The frequency with the most energy between lo and hi Hz (1 Hz steps, refined to 0.1 Hz) in
    the span of the channel, by a plain DFT at each candidate. */
inline double spectralPeak (const juce::AudioBuffer<float>& audio, double rate, int start, int count, double lo, double hi)
{
    auto power = [&] (double f)
    {
        double re = 0, im = 0;
        const auto* s = audio.getReadPointer (0, start);
        const double w = juce::MathConstants<double>::twoPi * f / rate;
        for (int i = 0; i < count; ++i)
        {
            const double hann = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (count - 1));
            re += s[i] * hann * std::cos (w * i);
            im -= s[i] * hann * std::sin (w * i);
        }
        return re * re + im * im;
    };

    double best = lo, bestPower = -1;
    for (double f = lo; f <= hi; f += 1.0)
        if (const double p = power (f); p > bestPower)
            best = f, bestPower = p;
    const double coarse = best;
    for (double f = coarse - 1.0; f <= coarse + 1.0; f += 0.1)
        if (const double p = power (f); p > bestPower)
            best = f, bestPower = p;
    return best;
}

/** The RIFF chunks of a WAV file by their ids (the first of each). */
inline std::map<juce::String, juce::MemoryBlock> riffChunks (const juce::File& file)
{
    std::map<juce::String, juce::MemoryBlock> chunks;
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto* d = static_cast<const char*> (bytes.getData());
    size_t pos = 12;
    while (pos + 8 <= bytes.getSize())
    {
        const juce::String id (d + pos, 4);
        const auto size = (size_t) juce::ByteOrder::littleEndianInt (d + pos + 4);
        if (pos + 8 + size > bytes.getSize())
            break;
        if (chunks.count (id) == 0)
            chunks[id] = juce::MemoryBlock (d + pos + 8, size);
        pos += 8 + size + (size & 1);
    }
    return chunks;
}

/** soxi's answer for one field of the file ("-r" rate, "-c" channels, "-b" bits, "-s" samples). */
inline juce::String soxi (const char* field, const juce::File& file)
{
    juce::String out;
    runTool ({ "soxi", field, file.getFullPathName() }, &out);
    return out.trim();
}
} // namespace zb::testing
