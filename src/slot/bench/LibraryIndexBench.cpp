// The local audio index: writing a sync's 5000 records (first time and again), a whole sync of
// 5000 items from the stand-in service, and searches over 100,000 rows.

#include "slot/index/AudioIndex.h"
#include "slot/tests/support/LibraryFixtures.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace zbhost;

// A vocabulary of 16 common words, which every row uses, and 4000 rarer ones drawn with a
// falling frequency, so a search can be measured for a word in most rows and for a word in
// few, as in a real library.
const char* const common[] = { "warm", "analog", "pad", "drum", "loop", "kick", "snare", "bass", "lead", "vocal", "ambient", "techno", "house", "jazz", "glitch", "noise" };

juce::String rareWord (juce::Random& random)
{
    const auto u = random.nextDouble();
    return "w" + juce::String ((int) (4000.0 * u * u * u)); // w0 is common, w3999 rare
}

std::vector<AudioRecord> records (int count, int variant = 0)
{
    std::vector<AudioRecord> rows;
    rows.reserve ((size_t) count);
    juce::Random random (count + variant);
    for (int i = 0; i < count; ++i)
    {
        AudioRecord r;
        r.id = "au-" + juce::String (i).paddedLeft ('0', 7);
        const auto word = [&random]
        { return juce::String (common[random.nextInt (16)]); };
        const auto rare = [&random]
        { return rareWord (random); };
        r.title = rare() + " " + word() + " " + juce::String (i);
        r.prompt = word() + " " + rare() + " " + rare() + " " + word() + " with a slow attack and a long tail, take " + juce::String (i + variant);
        r.kind = i % 3 == 0 ? "Song" : "SFX";
        r.source = r.kind + " zb-gen-2";
        r.bpm = 90 + i % 60;
        r.musical_key = "C minor";
        r.duration_ms = 1000 + i;
        r.tags = word() + " " + word();
        r.blob_hash = "sha256:" + juce::String::toHexString (i * 7919);
        r.mime = "audio/mpeg";
        r.created = "2026-01-01T00:00:00." + juce::String (i).paddedLeft ('0', 7) + "Z";
        rows.push_back (std::move (r));
    }
    return rows;
}

void BM_UpsertNew5000 (benchmark::State& state)
{
    const auto rows = records (5000);
    for (auto _ : state)
    {
        state.PauseTiming();
        slottest::TempDir dir;
        AudioIndex index (dir.file ("library.db"));
        state.ResumeTiming();
        if (index.upsert (rows).isNotEmpty())
            state.SkipWithError ("upsert failed");
    }
}
BENCHMARK (BM_UpsertNew5000)->Unit (benchmark::kMillisecond)->Iterations (5);

// A re-sync: every row exists, so each one is updated and its full-text row replaced.
void BM_UpsertAgain5000 (benchmark::State& state)
{
    slottest::TempDir dir;
    AudioIndex index (dir.file ("library.db"));
    index.upsert (records (5000));
    const auto again = records (5000, 1);
    for (auto _ : state)
        if (index.upsert (again).isNotEmpty())
            state.SkipWithError ("upsert failed");
}
BENCHMARK (BM_UpsertAgain5000)->Unit (benchmark::kMillisecond)->Iterations (5);

// The whole run against the stand-in: 50 pages over HTTP, mapping, upsert and (not after the
// cap) no prune; range(0) 0 is a first sync, 1 a re-sync.
void BM_SyncFromServer5000 (benchmark::State& state)
{
    auto& standin = zb::test::Standin::shared();
    if (! standin.isRunning())
        return state.SkipWithError ("no stand-in");
    standin.reset();
    auto auth = slottest::signedInAtStandin();
    slottest::setLibrary (slottest::object ({ { "generate", slottest::object ({ { "count", 5000 } }) } }));
    slottest::TempDir dir;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto index = std::make_unique<AudioIndex> (dir.file (state.range (0) == 0 ? juce::Uuid().toString() + ".db" : "library.db"));
        if (state.range (0) == 1 && index->count() == 0)
            index->syncFromServer (*auth, nullptr);
        state.ResumeTiming();
        if (index->syncFromServer (*auth, nullptr).isNotEmpty())
            state.SkipWithError ("sync failed");
        state.PauseTiming();
        index.reset();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_SyncFromServer5000)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (3);

AudioIndex& bigIndex()
{
    static slottest::TempDir dir;
    static AudioIndex index (dir.file ("library.db"));
    static const bool filled = [&]
    {
        auto rows = records (100000);
        for (size_t start = 0; start < rows.size(); start += 5000)
            index.upsert (std::vector<AudioRecord> (rows.begin() + (long) start, rows.begin() + (long) start + 5000));
        return true;
    }();
    (void) filled;
    return index;
}

void BM_Search100k (benchmark::State& state, const char* text)
{
    auto& index = bigIndex();
    size_t found = 0;
    for (auto _ : state)
        found = index.search (text).size();
    state.counters["rows"] = (double) found;
}
BENCHMARK_CAPTURE (BM_Search100k, recent, "")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_Search100k, rareWord, "w3500")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_Search100k, uncommonWord, "w900")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_Search100k, uncommonAndCommon, "w900 drum")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_Search100k, titleNumber, "4242")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_Search100k, frequentWord, "w1")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_Search100k, wordInAThirdOfRows, "drum")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_Search100k, oneLetterPrefix, "a")->Unit (benchmark::kMillisecond);

} // namespace
