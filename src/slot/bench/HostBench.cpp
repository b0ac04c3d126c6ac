// What the slot host adds to the engine's own block cost, and how long a load request takes
// from the slots folder to the first sound.

#include "slot/processor/InstrumentProcessor.h"
#include "slot/tests/support/SlotFixtures.h"

#include "net/SlotBus/Beacon.h"
#include "net/SlotBus/SlotFiles.h"
#include "net/SlotBus/SlotList.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr int voices = 16;

// Sixteen held notes of the reference voice (saw, filter, envelope).
juce::MidiBuffer chord()
{
    juce::MidiBuffer m;
    for (int v = 0; v < voices; ++v)
        m.addEvent (juce::MidiMessage::noteOn (1, 40 + v * 3, (juce::uint8) 100), v);
    return m;
}

void BM_EngineBlock (benchmark::State& state)
{
    auto* engine = zb_engine_create (rate, block);
    rt::synth (voices).loadInto (engine);
    std::vector<float> l (block), r (block);
    float* out[2] = { l.data(), r.data() };
    for (const auto e : chord())
        zb_engine_midi (engine, e.data, e.numBytes, e.samplePosition);
    // Under the same floating-point mode as the processor's block (denormals off), so the two
    // figures differ only by what the host does.
    const juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
    {
        zb_engine_render (engine, nullptr, out, block);
        benchmark::DoNotOptimize (l.data());
    }
    zb_engine_destroy (engine);
}
BENCHMARK (BM_EngineBlock);

void BM_HostBlock (benchmark::State& state)
{
    slottest::TempFolders folders;
    zbhost::InstrumentProcessor processor;
    processor.prepareToPlay (rate, block);
    processor.getHost().loadPackageData (slottest::zipOf (rt::synth (voices)), false);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi = chord();
    buffer.clear();
    processor.processBlock (buffer, midi);
    juce::MidiBuffer none;
    for (auto _ : state)
    {
        processor.processBlock (buffer, none);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
BENCHMARK (BM_HostBlock);

// The host's own share alone: the same block with nothing loaded (slot scan, MIDI pass, peak,
// audition check and an engine that renders silence).
void BM_HostBlockNothingLoaded (benchmark::State& state)
{
    slottest::TempFolders folders;
    zbhost::InstrumentProcessor processor;
    processor.prepareToPlay (rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer none;
    for (auto _ : state)
    {
        processor.processBlock (buffer, none);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
BENCHMARK (BM_HostBlockNothingLoaded);

// Both side by side, block for block, so the machine's load falls on both alike: the counter
// "addedPercent" is what the host adds to the engine's own cost.
void BM_HostAgainstEngine (benchmark::State& state)
{
    slottest::TempFolders folders;
    auto* engine = zb_engine_create (rate, block);
    rt::synth (voices).loadInto (engine);
    for (const auto e : chord())
        zb_engine_midi (engine, e.data, e.numBytes, e.samplePosition);
    std::vector<float> l (block), r (block);
    float* out[2] = { l.data(), r.data() };

    zbhost::InstrumentProcessor processor;
    processor.prepareToPlay (rate, block);
    processor.getHost().loadPackageData (slottest::zipOf (rt::synth (voices)), false);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi = chord();
    processor.processBlock (buffer, midi);
    midi.clear();

    using clock = std::chrono::steady_clock;
    clock::duration engineTime {}, hostTime {};
    for (auto _ : state)
    {
        auto t0 = clock::now();
        {
            const juce::ScopedNoDenormals noDenormals;
            zb_engine_render (engine, nullptr, out, block);
        }
        auto t1 = clock::now();
        processor.processBlock (buffer, midi);
        auto t2 = clock::now();
        engineTime += t1 - t0;
        hostTime += t2 - t1;
        benchmark::DoNotOptimize (l.data());
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["engineUs"] = std::chrono::duration<double, std::micro> (engineTime).count() / (double) state.iterations();
    state.counters["hostUs"] = std::chrono::duration<double, std::micro> (hostTime).count() / (double) state.iterations();
    state.counters["addedPercent"] = 100.0 * (std::chrono::duration<double> (hostTime).count() / std::chrono::duration<double> (engineTime).count() - 1.0);
    zb_engine_destroy (engine);
}
BENCHMARK (BM_HostAgainstEngine);

// The reference voice with its oscillator replaced by a sampler playing a long default sample.
rt::Package sampledInstrument (double seconds)
{
    auto p = rt::synth (voices);
    p.manifest["id"] = "zbp_sampled001";
    p.manifest["samples"] = rt::Json::array ({ { { "id", "pad" }, { "name", "Pad" }, { "default", "samples/pad.wav" } } });
    p.graph["voice"]["nodes"][0] = { { "id", "smp" }, { "type", "sampler@1" }, { "params", { { "slot", "pad" } } } };
    p.graph["voice"]["connections"][0]["from"] = "smp.out";
    const int frames = (int) (seconds * 44100.0);
    std::vector<float> stereo ((size_t) frames * 2);
    for (int i = 0; i < frames; ++i)
    {
        stereo[(size_t) i * 2] = (float) (0.4 * std::sin (2.0 * M_PI * 220.0 * i / 44100.0));
        stereo[(size_t) i * 2 + 1] = (float) (0.4 * std::sin (2.0 * M_PI * 330.0 * i / 44100.0));
    }
    p.extra["samples/pad.wav"] = rt::wav16 (stereo, 2, 44100);
    return p;
}

// From the request file in the slots folder to the first block that is not silent: the beacon's
// tick takes the request (called directly here, so the 250 ms timer period is not measured),
// the host finds the package, trial-loads, loads and the audio thread renders.
void loadToFirstSound (benchmark::State& state, const rt::Package& package, const std::string& id, const std::string& version)
{
    juce::MessageManager::getInstance();
    slottest::TempFolders folders;
    folders.addPackage (juce::String (id + "-" + version + ".zb"), slottest::zipOf (package));
    const auto plugin = zb::slots::makeObject ({ { "pluginId", juce::String (id) }, { "version", juce::String (version) }, { "name", "bench" } });

    for (auto _ : state)
    {
        state.PauseTiming();
        auto processor = std::make_unique<zbhost::InstrumentProcessor>();
        processor->prepareToPlay (rate, block);
        auto* beacon = processor->getHost().beacon();
        juce::AudioBuffer<float> buffer (2, block);
        state.ResumeTiming();

        zb::slots::requestLoad (beacon->getId(), plugin);
        beacon->poll();
        auto midi = chord();
        for (int b = 0; b < 100; ++b)
        {
            processor->processBlock (buffer, midi);
            midi.clear();
            if (buffer.getMagnitude (0, 0, block) > 0.0f)
                break;
        }

        state.PauseTiming();
        if (buffer.getMagnitude (0, 0, block) == 0.0f)
            state.SkipWithError ("no sound");
        processor.reset();
        state.ResumeTiming();
    }
}

void BM_LoadToFirstSound_Small (benchmark::State& state)
{
    loadToFirstSound (state, rt::synth (voices), "zbp_synth0001", "2.0.0");
}
BENCHMARK (BM_LoadToFirstSound_Small)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_LoadToFirstSound_30sStereo44k1Into48k (benchmark::State& state)
{
    loadToFirstSound (state, sampledInstrument (30.0), "zbp_sampled001", "2.0.0");
}
BENCHMARK (BM_LoadToFirstSound_30sStereo44k1Into48k)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);

} // namespace
