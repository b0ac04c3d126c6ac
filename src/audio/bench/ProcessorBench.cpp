// The main processor's block at 48 kHz in blocks of 512 stereo samples, as the host calls it.
// The "core%" counter is the share of one core that the block takes in real time.

#include "BenchMaterial.h"

#include "audio/processor/ZembrolineProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

namespace
{
using zb::bench::block;
using zb::bench::corePercent;
using zb::bench::loopRequest;
using zb::bench::rate;
using zb::bench::stereoLoop;

/** A playing transport at 128 BPM in 4/4 that moves on by each block. */
struct Transport : juce::AudioPlayHead
{
    double ppq = 0.0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (128.0);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setPpqPosition (ppq);
        info.setTimeInSeconds (ppq * 60.0 / 128.0);
        return info;
    }
    void advance() { ppq += block / rate * 128.0 / 60.0; }
};

/** The message thread and a home of its own for the whole run: the processor's bridge and
    timers need the one, its captures are written below the other. */
void setUpProcess()
{
    static const bool done = []
    {
        const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("zb-processor-bench-" + juce::Uuid().toString());
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::unsetenv ("DBUS_SESSION_BUS_ADDRESS");
        juce::MessageManager::getInstance();
        return true;
    }();
    (void) done;
}

struct Bench
{
    Bench()
    {
        setUpProcess();
        processor = std::make_unique<zb::ZembrolineProcessor>();
        processor->setPlayHead (&transport);
        processor->prepareToPlay (rate, block);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                input.setSample (c, i, 0.25f * std::sin ((float) i * 0.03f + (float) c));
    }

    void processOne()
    {
        buffer.makeCopyOf (input, true);
        processor->processBlock (buffer, midi);
        transport.advance();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    Transport transport;
    std::unique_ptr<zb::ZembrolineProcessor> processor;
    juce::AudioBuffer<float> input { 2, block }, buffer { 2, block };
    juce::MidiBuffer midi;
};

/** Pass-through, the host snapshot and the meter; no capture, no preview. */
void BM_ProcessorIdle (benchmark::State& state)
{
    Bench bench;
    for (auto _ : state)
        bench.processOne();
    state.counters["core%"] = corePercent();
}
BENCHMARK (BM_ProcessorIdle)->Unit (benchmark::kNanosecond);

/** A 60-second capture running: the clock and the FIFO push of every block. */
void BM_ProcessorCapturing (benchmark::State& state)
{
    Bench bench;
    int blocks = 0;
    for (auto _ : state)
    {
        if (blocks++ % 5000 == 0)
        {
            state.PauseTiming();
            bench.processor->stopCapture();
            bench.processOne();
            bench.processor->collectFinishedCapture();
            while (bench.processor->popCaptureResult())
            {
            }
            bench.transport.ppq = 0.0;
            if (bench.processor->startCapture (0, 60.0, "bench").isNotEmpty())
                state.SkipWithError ("Couldn't create the capture file");
            state.ResumeTiming();
        }
        bench.processOne();
    }
    state.counters["core%"] = corePercent();
}
BENCHMARK (BM_ProcessorCapturing)->Unit (benchmark::kNanosecond);

/** One preview playing steadily, synced from 100 to 128 BPM and transposed by 3 semitones. */
void BM_ProcessorOnePreviewSyncedTransposed (benchmark::State& state)
{
    Bench bench;
    bench.processor->getPreviewEngine().play (loopRequest (stereoLoop (8), 100.0), true, 3);
    for (int i = 0; i < 20; ++i)
        bench.processOne(); // past the start
    for (auto _ : state)
        bench.processOne();
    state.counters["core%"] = corePercent();
}
BENCHMARK (BM_ProcessorOnePreviewSyncedTransposed)->Unit (benchmark::kMicrosecond);

/** Eight previews in one block: the current one and seven it replaced, all synced and
    transposed, each in its first block, which primes its stretcher (the costliest block). A
    replaced preview fades out within 10 ms, so no steadier eight exist in one processor. */
void BM_ProcessorEightPreviewsAtOnce (benchmark::State& state)
{
    Bench bench;
    auto audio = stereoLoop (8);
    auto& engine = bench.processor->getPreviewEngine();
    for (auto _ : state)
    {
        state.PauseTiming();
        engine.timerCallback(); // frees the voices that finished
        bench.transport.ppq = 0.0; // on a bar line: every preview starts at once
        for (int i = 0; i < 8; ++i)
            engine.play (loopRequest (audio, 100.0 + i), true, 1 + i % 5);
        state.ResumeTiming();
        bench.processOne();
    }
    state.counters["core%"] = corePercent();
}
BENCHMARK (BM_ProcessorEightPreviewsAtOnce)->Unit (benchmark::kMicrosecond);
} // namespace
