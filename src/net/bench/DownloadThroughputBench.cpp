// Download throughput on loopback: a 200 MiB file from the stand-in through downloadToFile
// (parallel ranged parts) and downloadStreamed (one stream), next to the curl command fetching
// the same file into the same folder. Bytes per second is the figure to compare.
//
// Argument 0 writes into the temporary folder on disk, 1 into /dev/shm. Our downloads flush the
// file to disk before it replaces the target (curl does not), so the disk figures include that
// flush; the memory-backed ones show the network path alone.

#include "net/downloads/Downloads.h"

#include "Standin.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr juce::int64 fileSize = 200 * 1048576;

struct BenchFile
{
    juce::String url;
    juce::File onDisk, inMemory;

    ~BenchFile()
    {
        onDisk.deleteRecursively();
        inMemory.deleteRecursively();
    }

    juce::File folder (const benchmark::State& state) const { return state.range (0) == 0 ? onDisk : inMemory; }
};

const BenchFile& benchFile()
{
    static BenchFile file = []
    {
        auto& standin = zb::test::Standin::shared();
        auto* fileSetup = new juce::DynamicObject();
        fileSetup->setProperty ("name", "bench-200MiB");
        fileSetup->setProperty ("size", fileSize);
        standin.control ("files", juce::var (fileSetup));

        auto onDisk = juce::File::createTempFile ("zb-download-bench");
        onDisk.createDirectory();
        auto shm = juce::File ("/dev/shm");
        auto inMemory = shm.isDirectory() ? shm.getNonexistentChildFile ("zb-download-bench", {}) : onDisk;
        inMemory.createDirectory();
        return BenchFile { standin.url ("/files/bench-200MiB"), onDisk, inMemory };
    }();
    return file;
}

void report (benchmark::State& state, bool ok)
{
    if (! ok)
        state.SkipWithError ("the download failed");
    state.SetBytesProcessed ((int64_t) state.iterations() * fileSize);
}

void downloadToFileInParts (benchmark::State& state)
{
    auto& file = benchFile();
    auto target = file.folder (state).getChildFile ("parts.bin");
    bool ok = true;

    for (auto _ : state)
    {
        juce::String error;
        ok = zb::net::downloadToFile (juce::URL (file.url), target, {}, nullptr, &error) && target.getSize() == fileSize && ok;
    }
    report (state, ok);
    target.deleteFile();
}

void downloadStreamedOneConnection (benchmark::State& state)
{
    auto& file = benchFile();
    auto target = file.folder (state).getChildFile ("stream.bin");
    bool ok = true;

    for (auto _ : state)
    {
        juce::String error;
        ok = zb::net::downloadStreamed (juce::URL (file.url), target, {}, nullptr, &error) && target.getSize() == fileSize && ok;
    }
    report (state, ok);
    target.deleteFile();
}

void curlCommand (benchmark::State& state)
{
    auto& file = benchFile();
    auto target = file.folder (state).getChildFile ("curl.bin");
    bool ok = true;

    for (auto _ : state)
    {
        juce::ChildProcess curl;
        ok = curl.start (juce::StringArray ("curl", "-s", "-f", "-o", target.getFullPathName(), file.url), 0) && ok;
        curl.waitForProcessToFinish (120000);
        ok = curl.getExitCode() == 0 && target.getSize() == fileSize && ok;
    }
    report (state, ok);
    target.deleteFile();
}
} // namespace

BENCHMARK (downloadToFileInParts)->Arg (0)->Arg (1)->Iterations (5)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (downloadStreamedOneConnection)->Arg (0)->Arg (1)->Iterations (5)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (curlCommand)->Arg (0)->Arg (1)->Iterations (5)->UseRealTime()->Unit (benchmark::kMillisecond);
