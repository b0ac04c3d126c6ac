// What the empty effect slot costs per block: the wire a DAW track pays for before any package
// loads, stereo and mono-to-stereo.

#include "slot/processor/FxProcessor.h"
#include "slot/tests/support/SlotFixtures.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_FxPassThrough (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const bool mono = state.range (1) != 0;
    slottest::TempFolders folders;
    zbhost::FxProcessor processor;
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (0) = mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    processor.setBusesLayout (layout);
    processor.prepareToPlay (48000.0, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::Random random (1);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block; ++i)
            buffer.setSample (c, i, random.nextFloat() - 0.5f);
    juce::MidiBuffer none;
    for (auto _ : state)
    {
        processor.processBlock (buffer, none);
        benchmark::DoNotOptimize (buffer.getReadPointer (1));
    }
}
BENCHMARK (BM_FxPassThrough)->Args ({ 512, 0 })->Args ({ 512, 1 })->Args ({ 64, 0 });

// An effect package loaded: the stereo effect of the package through the host.
void BM_FxEffectBlock (benchmark::State& state)
{
    slottest::TempFolders folders;
    zbhost::FxProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    processor.getHost().loadPackageData (slottest::zipOf (rt::effect()), false);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer none;
    for (auto _ : state)
    {
        processor.processBlock (buffer, none);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
BENCHMARK (BM_FxEffectBlock);
} // namespace
