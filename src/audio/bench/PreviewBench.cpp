// Cost of previews on the audio thread at 48 kHz in blocks of 512 samples. The "core%" counter
// is the share of one core that the work takes in real time.

#include "BenchMaterial.h"

#include "audio/preview/PreviewVoice.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using zb::bench::block;
using zb::bench::corePercent;
using zb::bench::loopRequest;
using zb::bench::rate;
using zb::bench::stereoLoop;

/** Voices playing synced loops into one buffer, the host at 128 BPM. */
void renderVoices (benchmark::State& state, int voices, int semitones, double materialTempo)
{
    auto audio = stereoLoop (8);
    std::vector<std::unique_ptr<zb::PreviewEngine::Voice>> v;
    for (int i = 0; i < voices; ++i)
        v.push_back (std::make_unique<zb::PreviewEngine::Voice> (loopRequest (audio, materialTempo + i), true, semitones, rate, 4096));

    juce::AudioBuffer<float> buffer (2, block);
    zb::PreviewTransport t;
    t.playing = true;
    t.tempo = 128.0;
    double ppq = 0.0;
    for (auto _ : state)
    {
        buffer.clear();
        t.ppq = ppq;
        for (auto& voice : v)
            voice->render (buffer, block, t, rate);
        ppq += block / zb::samplesPerQuarter (128.0, rate);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["core%"] = corePercent();
}

void BM_EightPreviewsSyncedAndTransposed (benchmark::State& state)
{
    renderVoices (state, 8, 3, 100.0);
}
BENCHMARK (BM_EightPreviewsSyncedAndTransposed)->Unit (benchmark::kMicrosecond);

void BM_OnePreviewSyncedAndTransposed (benchmark::State& state)
{
    renderVoices (state, 1, 3, 100.0);
}
BENCHMARK (BM_OnePreviewSyncedAndTransposed)->Unit (benchmark::kMicrosecond);

void BM_OnePreviewDirect (benchmark::State& state)
{
    renderVoices (state, 1, 0, 128.0);
}
BENCHMARK (BM_OnePreviewDirect)->Unit (benchmark::kMicrosecond);

/** The block in which a voice primes its stretcher (its start, a loop re-sync): the seek
    pushes the stretcher's latency through it at once. */
void BM_PreviewPrimingBlock (benchmark::State& state)
{
    const double ratio = (double) state.range (0) / 100.0;
    auto audio = stereoLoop (8);
    auto voice = std::make_unique<zb::PreviewEngine::Voice> (loopRequest (audio, 100.0), true, 3, rate, 4096);
    juce::AudioBuffer<float> buffer (2, block);
    zb::PreviewTransport t;
    t.playing = true;
    t.tempo = 100.0 * ratio;
    double ppq = 0.0;
    for (auto _ : state)
    {
        voice->primed = false;
        buffer.clear();
        t.ppq = ppq;
        voice->render (buffer, block, t, rate);
        ppq += block / zb::samplesPerQuarter (*t.tempo, rate);
    }
    state.counters["core%"] = corePercent();
}
BENCHMARK (BM_PreviewPrimingBlock)->Arg (100)->Arg (128)->Arg (400)->Unit (benchmark::kMicrosecond);

/** The engine with nothing to play: what the processor pays per block when no preview runs. */
void BM_PreviewEngineIdle (benchmark::State& state)
{
    zb::PreviewEngine engine;
    engine.prepare (rate, 4096, 2);
    juce::AudioBuffer<float> buffer (2, block);
    zb::PreviewTransport t;
    for (auto _ : state)
    {
        engine.render (buffer, block, t);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["core%"] = corePercent();
}
BENCHMARK (BM_PreviewEngineIdle);
} // namespace
