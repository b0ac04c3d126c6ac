#pragma once

// What the audio benchmarks share: the block they measure and the material they play.

#include "audio/preview/PreviewTypes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace zb::bench
{
constexpr double rate = 48000.0;
constexpr int block = 512;

/** The share of one core, in percent, that one block of the benchmark takes in real time. */
inline benchmark::Counter corePercent()
{
    return benchmark::Counter (block / rate / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

/** A stereo loop of two sines per channel. */
inline std::shared_ptr<juce::AudioBuffer<float>> stereoLoop (int seconds)
{
    auto a = std::make_shared<juce::AudioBuffer<float>> (2, (int) rate * seconds);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a->getNumSamples(); ++i)
            a->setSample (c, i, 0.3f * std::sin ((float) i * (0.011f + 0.004f * (float) c)) + 0.1f * std::sin ((float) i * 0.37f));
    return a;
}

inline PreviewRequest loopRequest (std::shared_ptr<juce::AudioBuffer<float>> audio, double tempo)
{
    PreviewRequest r;
    r.id = "bench";
    r.audio = std::move (audio);
    r.tempo = tempo;
    r.tempoKnown = true;
    r.previewClass = previewLoop;
    r.loop = true;
    return r;
}
} // namespace zb::bench
