// Render costs of the slot engine: the reference voice (saw -> svf -> VCA with an ADSR) per
// voice, idle cost, worst blocks under event bursts, and load time of a package with long
// default samples. Per-voice figures are reported as a share of one core in real time.

#include "../tests/runtime/RuntimeFixtures.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000;
constexpr int block = 512;

struct Block
{
    std::vector<float> l = std::vector<float> (block), r = std::vector<float> (block);
    float* out[2] = { l.data(), r.data() };
};

zb::Engine* synthEngine (int voices)
{
    auto* e = zb_engine_create (rate, block);
    if (rt::synth (voices).loadInto (e) != 0)
        return nullptr;
    return e;
}

void reportRealTime (benchmark::State& state, int voices)
{
    const double blockSeconds = block / rate;
    // time per block / block duration / voices, in percent of one core
    state.counters["core_pct_per_voice"] = benchmark::Counter (blockSeconds * voices / 100.0,
                                                               benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// 64 voices are four engines of 16: a voice section holds at most 16.
void referenceVoices (benchmark::State& state)
{
    const int voices = (int) state.range (0);
    const int engines = (voices + 15) / 16;
    std::vector<zb::Engine*> list;
    for (int k = 0; k < engines; ++k)
    {
        auto* e = synthEngine (std::min (16, voices));
        if (e == nullptr)
        {
            state.SkipWithError ("package does not load");
            return;
        }
        for (int n = 0; n < std::min (16, voices); ++n)
            rt::midi (e, 0x90, 36 + n * 3, 100, n);
        list.push_back (e);
    }
    Block b;
    for (auto* e : list)
        zb_engine_render (e, nullptr, b.out, block);

    for (auto _ : state)
    {
        for (auto* e : list)
            zb_engine_render (e, nullptr, b.out, block);
        benchmark::DoNotOptimize (b.l.data());
    }
    reportRealTime (state, voices);
    for (auto* e : list)
        zb_engine_destroy (e);
}
BENCHMARK (referenceVoices)->Arg (1)->Arg (16)->Arg (64)->Unit (benchmark::kMicrosecond);

void idleEngine (benchmark::State& state)
{
    auto* e = zb_engine_create (rate, block);
    Block b;
    for (auto _ : state)
    {
        zb_engine_render (e, nullptr, b.out, block);
        benchmark::DoNotOptimize (b.l.data());
    }
    zb_engine_destroy (e);
}
BENCHMARK (idleEngine)->Unit (benchmark::kMicrosecond);

void burstOfSixteenNoteOns (benchmark::State& state)
{
    auto* e = synthEngine (16);
    Block b;
    zb_engine_render (e, nullptr, b.out, block);
    for (auto _ : state)
    {
        for (int n = 0; n < 16; ++n)
            rt::midi (e, 0x90, 40 + n, 100, n * 31);
        zb_engine_render (e, nullptr, b.out, block);
        benchmark::DoNotOptimize (b.l.data());

        state.PauseTiming();
        rt::midi (e, 0xB0, 120, 0);
        zb_engine_render (e, nullptr, b.out, block);
        state.ResumeTiming();
    }
    zb_engine_destroy (e);
}
BENCHMARK (burstOfSixteenNoteOns)->Unit (benchmark::kMicrosecond);

// 8192 events in one block: a quarter parameter changes, the rest MIDI (notes and bend), the
// most the event list holds. Argument 1 queues them scrambled across the block, 0 in order.
void fullEventQueue (benchmark::State& state)
{
    const bool scrambled = state.range (0) != 0;
    auto* e = synthEngine (16);
    Block b;
    zb_engine_render (e, nullptr, b.out, block);
    for (auto _ : state)
    {
        for (int i = 0; i < 8192; ++i)
        {
            const int offset = scrambled ? (i * 7919) % block : i * block / 8192;
            switch (i % 4)
            {
                case 0:
                    zb_engine_set_param (e, i % 2, (i % 100) / 100.0, offset);
                    break;
                case 1:
                    rt::midi (e, 0x90, 40 + i % 40, 100, offset);
                    break;
                case 2:
                    rt::midi (e, 0x80, 40 + (i + 7) % 40, 0, offset);
                    break;
                default:
                    rt::midi (e, 0xE0, 0, i % 128, offset);
                    break;
            }
        }
        zb_engine_render (e, nullptr, b.out, block);
        benchmark::DoNotOptimize (b.l.data());

        state.PauseTiming();
        rt::midi (e, 0xB0, 120, 0);
        zb_engine_render (e, nullptr, b.out, block);
        state.ResumeTiming();
    }
    zb_engine_destroy (e);
}
BENCHMARK (fullEventQueue)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

void loadThirtySecondsOfStereoSamples (benchmark::State& state)
{
    auto p = rt::synth (8);
    p.manifest["samples"] = rt::Json::array ({ { { "id", "pad" }, { "name", "Pad" }, { "default", "samples/pad.wav" } } });
    std::vector<float> frames (44100 * 30 * 2);
    uint32_t seed = 1;
    for (auto& s : frames)
    {
        seed = seed * 1664525u + 1013904223u;
        s = (float) ((int32_t) seed >> 8) / 16777216.0f * 0.5f;
    }
    p.extra["samples/pad.wav"] = rt::wav16 (frames, 2, 44100);

    for (auto _ : state)
    {
        auto* e = zb_engine_create (rate, block);
        if (p.loadInto (e) != 0)
            state.SkipWithError (zb_engine_last_error (e));
        state.PauseTiming();
        zb_engine_destroy (e);
        state.ResumeTiming();
    }
}
BENCHMARK (loadThirtySecondsOfStereoSamples)->Unit (benchmark::kMillisecond)->Iterations (3);
} // namespace
