#pragma once

#include "package/PackageFiles.h"
#include "runtime/ChunkBuffer.h"
#include "runtime/EngineEvent.h"
#include "runtime/GlobalSources.h"
#include "runtime/OutputStage.h"
#include "runtime/SpscRing.h"
#include "samples/SampleBuffer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zb
{

struct ParsedPlugin;
class PluginInstance;

/** A request from the control thread to the audio thread; a fixed-size ring entry. */
struct EngineCommand
{
    enum Kind : uint8_t
    {
        installInstance = 0,
        setSample = 1,
        setValue = 2
    };

    uint8_t kind = installInstance;
    void* object = nullptr; // the instance or the sample buffer
    int generation = 0;
    int index = 0; // sample slot or parameter index
    double value = 0.0;
    bool clear = false; // set-sample: back to the slot's default
};

/** What the audio thread hands back for freeing on the control thread. */
struct RetiredObjects
{
    PluginInstance* instance = nullptr;
    SampleBuffer* buffer = nullptr;
};

/** A manifest sample slot as the control thread knows it: the user's sample bytes survive
    rebuilds and reloads of the same plug-in. */
struct SampleSlotState
{
    std::string slotId;
    bool user = false;
    std::vector<unsigned char> bytes;
    std::string hash; // "sha256:" and 64 lower-case hex digits
    std::string name;
};

/** The slot engine: loading and hand-over on the control thread, rendering on the audio thread.

    The two threads meet only through the command ring, the return ring and the atomic
    parameter mirror. Everything that allocates or frees runs on the control thread; the
    audio thread swaps pointers.
*/
class Engine
{
public:
    static constexpr int ringSize = 512;
    static constexpr int maxParameters = 64;

    /** May allocate: never on the audio thread. */
    Engine (double sampleRate, int blockSize);
    ~Engine();

    Engine (const Engine&) = delete;
    Engine& operator= (const Engine&) = delete;

    // Control thread ------------------------------------------------------------------

    /** Finite and at least 1 Hz. */
    static bool isUsableRate (double sampleRate) noexcept;

    /** 0; -1 for an unusable rate or when rebuilding the loaded plug-in fails; -2 when the ring cannot take the
        rebuilt instance (nothing changes then). An unchanged rate only records the block size. */
    int prepare (double sampleRate, int blockSize);

    /** 0; -1 for a package that cannot be read, validated or compiled; -2 when the ring is
        full (nothing changes then). */
    int load (PackageFiles files);

    /** 0; -1 unknown slot or undecodable file; -2 nothing loaded or ring full. */
    int loadSample (const std::string& slotId, const void* bytes, size_t size, const std::string& displayName);

    /** Back to the slot's default sample. 0; -1 unknown slot; -2 nothing loaded or ring full. */
    int clearSample (const std::string& slotId);

    /** The engine state JSON ("{}" with nothing loaded). May allocate. */
    std::string getState() const;

    /** 0; -1 unreadable JSON; -2 nothing loaded, another plug-in's state or ring full. */
    int setState (const std::string& json);

    /** Frees what the audio thread has returned. */
    void collectGarbage();

    const std::shared_ptr<const ParsedPlugin>& loadedPlugin() const noexcept { return loaded; }
    int latency() const noexcept { return latencySamples; }
    double sampleRate() const noexcept { return rate; }
    const std::vector<SampleSlotState>& sampleSlots() const noexcept { return slotStates; }

    std::string lastError;

    // Either thread -------------------------------------------------------------------

    /** Plain value of parameter index from the mirror; 0 for an index the loaded package does not
        have. Wait-free. */
    double parameterValue (int index) const noexcept;

    // Audio thread --------------------------------------------------------------------

    void render (const float* const* inputs, float* const* outputs, int count) noexcept;

    /** Converts with the package of the newest instance handed over (the one the change will
        land on), stores the mirror and queues the change; nothing for an index that package
        does not have or with nothing handed over. Wait-free. */
    void queueNormalizedParameter (int index, double normalized, int offset) noexcept;
    void queuePreset (int index, int offset) noexcept;
    void queueMidi (const unsigned char* bytes, int length, int offset) noexcept;
    void queueTransport (double bpm, double ppq, bool playing, int offset) noexcept;

    /** Audio thread view, for tests and benchmarks run on that thread. */
    const PluginInstance* currentInstance() const noexcept { return current; }
    const PluginInstance* fadingInstance() const noexcept { return fading; }
    int64_t samplePosition() const noexcept { return total; }
    const Transport& transport() const noexcept { return globals.transport; }

private:
    /** What a build learnt that the control side keeps once the instance is queued. */
    struct BuildFacts
    {
        int latency = 0;
        std::vector<size_t> defaultBytes, userBytes; // decoded sample memory per slot
    };

    std::unique_ptr<PluginInstance> buildInstance (const std::shared_ptr<const ParsedPlugin>& plugin,
                                                   const std::vector<SampleSlotState>& slots,
                                                   const std::vector<double>& values,
                                                   BuildFacts& facts);
    void keep (const BuildFacts& facts);
    void handOver (std::unique_ptr<PluginInstance> instance) noexcept;
    void setMirror (int index, double value) noexcept;
    void retire (PluginInstance* instance, SampleBuffer* buffer) noexcept;

    void chunkStart() noexcept;
    void processCommands() noexcept;
    void applyMidi (const EngineEvent& e) noexcept;
    void applyParameter (const EngineEvent& e) noexcept;
    void queueEvent (const EngineEvent& e, int offset) noexcept;

    // Control side.
    std::shared_ptr<const ParsedPlugin> loaded;
    int latencySamples = 0;
    double rate = 0.0;
    int maxBlock = 1;
    int generationCounter = 0;
    std::vector<SampleSlotState> slotStates;
    std::vector<size_t> defaultSampleBytes, userSampleBytes; // of the last queued instance

    SpscRing<EngineCommand, ringSize> commands;
    SpscRing<RetiredObjects, ringSize> returns;
    std::array<std::atomic<double>, maxParameters> mirror;
    std::atomic<int> mirrorCount { 0 }; // parameters of the loaded package, for readers on either thread
    static_assert (std::atomic<double>::is_always_lock_free);

    // The instance of the last install command, stored before the command is pushed. The audio
    // thread reads its package and generation (both fixed before the store) to convert queued
    // values; it retires an instance only after popping a later install, so from then on it can
    // only load that later one here: what it reads is never freed under it.
    std::atomic<const PluginInstance*> handedOver { nullptr };
    static_assert (std::atomic<const PluginInstance*>::is_always_lock_free);

    // Audio side.
    PluginInstance* current = nullptr;
    PluginInstance* fading = nullptr;
    bool currentStarted = false;
    double fadePosition = 1.0;
    double fadeStep = 1.0;
    std::atomic<double> requestedRate { 48000.0 }; // set by prepare, taken up at a chunk start
    double audioRate = 48000.0;

    EventList events;
    int64_t total = 0;
    int noteSequence = 0;
    float bend = 0.0f, modwheel = 0.0f, pressure = 0.0f;
    float cc[128] {};
    GlobalSources globals;
    double bpm = 120.0, eventPpq = 0.0, ppqNow = 0.0;
    int64_t eventTime = 0;
    bool playing = false;
    ChunkBuffer outA {}, outB {};
    OutputStage output;
};

} // namespace zb
