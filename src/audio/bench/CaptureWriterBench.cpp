// The capture writer sustaining a long capture: blocks of 512 samples pushed at a multiple of
// real time while the shared writer thread drains them to disk. "dropped" must stay 0.

#include "audio/capture/CaptureWriter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>
#include <vector>

namespace
{
// Stands in for the audio thread during one long capture: it pushes equal blocks into the writer
// on a fixed schedule, times the slowest push, then closes the file and reports losses and size.
// The first argument is the capture's length in seconds, the second the multiple of real time. For
// 600 and 8 that is 112500 blocks, one about every 667 microseconds, so the run takes about 75
// seconds.
void BM_CaptureWriterLongCapture (benchmark::State& state)
{
    const double rate = 96000.0;
    const int channels = 8, block = 512;
    const double seconds = (double) state.range (0);
    const double speedUp = (double) state.range (1);
    const auto blocks = (int64_t) (seconds * rate / block);

    std::vector<std::vector<float>> data ((size_t) channels, std::vector<float> ((size_t) block));
    std::vector<float*> ptrs;
    for (int c = 0; c < channels; ++c)
    {
        for (int i = 0; i < block; ++i)
            data[(size_t) c][(size_t) i] = (float) ((i * 31 + c * 7) % 200 - 100) / 100.0f;
        // The pointers stay valid because the channel vectors are not resized after this.
        ptrs.push_back (data[(size_t) c].data());
    }
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("zb-capture-bench-" + juce::Uuid().toString() + ".wav");
    juce::StringPairArray metadata;
    metadata.set ("ISFT", "Zembroline plugin");

    int64_t dropped = 0, bytes = 0;
    double worstPushUs = 0.0;
    for (auto _ : state)
    {
        zb::CaptureWriter writer;
        if (! writer.start (file, rate, channels, metadata))
        {
            state.SkipWithError ("Couldn't create the capture file");
            return;
        }
        const auto interval = std::chrono::duration<double> (block / rate / speedUp);
        auto next = std::chrono::steady_clock::now();
        for (int64_t b = 0; b < blocks; ++b)
        {
            const auto t0 = std::chrono::steady_clock::now();
            writer.write (ptrs.data(), 0, block);
            worstPushUs = std::max (worstPushUs, std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - t0).count());
            // The deadline advances from the previous deadline, not from the current time, so a
            // late wake-up is made up by the next blocks and the average rate holds.
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (interval);
            std::this_thread::sleep_until (next);
        }
        dropped = writer.getDroppedSamples();
        writer.finish (blocks * block, false);
        // The size is read after finish() has been given the number of samples pushed, and before
        // the file is deleted.
        bytes = file.getSize();
        file.deleteFile();
    }
    state.counters["dropped"] = (double) dropped;
    state.counters["fileMB"] = (double) bytes / 1.0e6;
    state.counters["worstPushUs"] = worstPushUs;
    state.counters["speedUp"] = speedUp;
}
// A 10-minute 8-channel capture at 96 kHz, pushed at 8 and 16 times real time.
BENCHMARK (BM_CaptureWriterLongCapture)->Args ({ 600, 8 })->Args ({ 600, 16 })->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
} // namespace
