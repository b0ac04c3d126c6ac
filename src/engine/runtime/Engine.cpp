#include "Engine.h"

#include "graph/CompiledGraph.h"
#include "nodes/DelayMemory.h"
#include "package/LoadError.h"
#include "package/PackageHash.h"
#include "package/ParsedPlugin.h"
#include "runtime/EngineErrors.h"
#include "runtime/PluginInstance.h"
#include "samples/SampleErrors.h"
#include "samples/SampleFile.h"
#include "samples/SampleMemoryBudget.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace zb
{

namespace
{
    /** Defaults, then the default preset: the values a freshly loaded package starts from. */
    std::vector<double> initialValues (const ParsedPlugin& plugin)
    {
        const auto& params = plugin.manifest.parameters;
        std::vector<double> values;
        for (const auto& p : params)
            values.push_back (p.defaultValue);

        for (const auto& preset : plugin.presets)
        {
            if (preset.id != plugin.manifest.defaultPreset)
                continue;
            for (const auto& [id, value] : preset.values)
            {
                const int i = plugin.manifest.findParameter (id);
                if (i >= 0)
                    values[(size_t) i] = params[(size_t) i].parseValue (value, "preset");
            }
            break;
        }
        return values;
    }

    /** The index of the loaded package's sample slot id; -2 with nothing loaded or -1 for an
        unknown id, with the last error set. */
    int loadedSlot (const ParsedPlugin* loaded, const std::string& id, std::string& lastError)
    {
        if (loaded == nullptr)
        {
            lastError = errors::noPlugin;
            return -2;
        }
        const int slot = loaded->manifest.findSampleSlot (id);
        if (slot < 0)
            lastError = errors::unknownSlot (id);
        return slot < 0 ? -1 : slot;
    }
} // namespace

Engine::Engine (double sampleRate, int blockSize)
{
    for (auto& m : mirror)
        m.store (0.0);
    rate = sampleRate;
    audioRate = sampleRate;
    requestedRate.store (sampleRate);
    globals.transport.sampleRate = sampleRate;
    output.prepare (sampleRate);
    maxBlock = std::max (blockSize, 1);
}

Engine::~Engine()
{
    collectGarbage();
    delete current;
    delete fading;

    // The audio thread has stopped: whatever still waits in the ring is ours to free.
    EngineCommand c;
    while (commands.pop (c))
    {
        if (c.kind == EngineCommand::installInstance)
            delete static_cast<PluginInstance*> (c.object);
        else if (c.kind == EngineCommand::setSample)
            delete static_cast<SampleBuffer*> (c.object);
    }
}

void Engine::collectGarbage()
{
    RetiredObjects r;
    while (returns.pop (r))
    {
        delete r.instance;
        delete r.buffer;
    }
}

double Engine::parameterValue (int index) const noexcept
{
    // The audio thread may still write indices of the package it is replacing.
    if (index < 0 || index >= mirrorCount.load (std::memory_order_acquire))
        return 0.0;
    return mirror[(size_t) index].load (std::memory_order_acquire);
}

void Engine::setMirror (int index, double value) noexcept
{
    if (index >= 0 && index < maxParameters)
        mirror[(size_t) index].store (value, std::memory_order_release);
}

std::unique_ptr<PluginInstance> Engine::buildInstance (const std::shared_ptr<const ParsedPlugin>& plugin,
                                                       const std::vector<SampleSlotState>& slots,
                                                       const std::vector<double>& values,
                                                       BuildFacts& facts)
{
    auto graph = compileGraph (*plugin, rate);
    delaymem::checkGraph (graph, rate);
    facts.latency = graph.latency;

    // One budget for everything this instance decodes, defaults and user samples alike.
    SampleMemoryBudget budget;
    const auto& manifestSlots = plugin->manifest.samples;
    std::vector<std::unique_ptr<SampleBuffer>> defaults (manifestSlots.size());
    facts.defaultBytes.assign (manifestSlots.size(), 0);
    facts.userBytes.assign (manifestSlots.size(), 0);
    for (size_t i = 0; i < manifestSlots.size(); ++i)
    {
        const auto& entry = manifestSlots[i].defaultEntry;
        if (entry.empty())
            continue;
        const auto* bytes = plugin->findEntry (entry);
        if (bytes == nullptr)
            throw LoadError (entry, "missing");
        try
        {
            defaults[i] = loadSampleFile (bytes->data(), bytes->size(), rate, &budget);
            facts.defaultBytes[i] = defaults[i]->memoryBytes();
        }
        catch (const LoadError&)
        {
            throw;
        }
        catch (const std::exception& e)
        {
            throw LoadError (entry, e.what());
        }
    }

    auto instance = std::make_unique<PluginInstance> (plugin, std::move (graph), rate, globals, std::move (defaults));

    for (size_t i = 0; i < values.size(); ++i)
        instance->setParameter ((int) i, values[i], true);

    const size_t restored = std::min (slots.size(), manifestSlots.size());
    for (size_t i = 0; i < restored; ++i)
    {
        if (! slots[i].user)
            continue;
        auto buffer = loadSampleFile (slots[i].bytes.data(), slots[i].bytes.size(), rate, &budget);
        facts.userBytes[i] = buffer->memoryBytes();
        delete instance->replaceUserBuffer ((int) i, buffer.release());
    }

    return instance;
}

bool Engine::isUsableRate (double sampleRate) noexcept
{
    // A zero or non-finite rate would turn the output stage's coefficients into NaN.
    return std::isfinite (sampleRate) && sampleRate >= 1.0;
}

int Engine::prepare (double sampleRate, int blockSize)
{
    collectGarbage();

    if (! isUsableRate (sampleRate))
    {
        lastError = errors::badRate;
        return -1;
    }

    // Rendering does not depend on the block size, so only a new rate rebuilds: anything else
    // would cut the playing notes and tails for nothing.
    const int block = std::max (blockSize, 1);
    if (sampleRate == rate)
    {
        maxBlock = block;
        return 0;
    }

    if (loaded == nullptr)
    {
        rate = sampleRate;
        maxBlock = block;
        requestedRate.store (sampleRate);
        return 0;
    }

    if (commands.freeSpace() == 0)
    {
        lastError = errors::busy;
        return -2;
    }

    const double oldRate = rate;
    try
    {
        rate = sampleRate;
        std::vector<double> values;
        for (size_t i = 0; i < loaded->manifest.parameters.size(); ++i)
            values.push_back (parameterValue ((int) i));

        BuildFacts facts;
        auto instance = buildInstance (loaded, slotStates, values, facts);
        instance->generation = ++generationCounter;
        handOver (std::move (instance)); // room was checked above

        keep (facts);
        maxBlock = block;
        requestedRate.store (sampleRate);
        return 0;
    }
    catch (const std::exception& e)
    {
        rate = oldRate;
        lastError = e.what();
        return -1;
    }
}

int Engine::load (PackageFiles files)
{
    collectGarbage();

    try
    {
        auto plugin = std::make_shared<const ParsedPlugin> (parsePlugin (std::move (files)));
        const auto& manifest = plugin->manifest;

        // A new version of the same plug-in keeps the user's samples, matched by slot id.
        std::vector<SampleSlotState> slots (manifest.samples.size());
        const bool samePlugin = loaded != nullptr && loaded->manifest.id == manifest.id;
        for (size_t i = 0; i < slots.size(); ++i)
        {
            slots[i].slotId = manifest.samples[i].id;
            if (! samePlugin)
                continue;
            for (const auto& old : slotStates)
                if (old.slotId == slots[i].slotId)
                    slots[i] = old;
        }

        const auto values = initialValues (*plugin);
        BuildFacts facts;
        auto instance = buildInstance (plugin, slots, values, facts);

        if (commands.freeSpace() == 0)
        {
            lastError = errors::loadBusy;
            return -2;
        }

        instance->generation = ++generationCounter;

        // The new defaults go in before the hand-over is published: a change the audio thread
        // queues for the new package must come after them.
        for (size_t i = 0; i < values.size(); ++i)
            setMirror ((int) i, manifest.parameters[i].constrain (values[i]));
        for (size_t i = values.size(); i < (size_t) maxParameters; ++i)
            setMirror ((int) i, 0.0);
        mirrorCount.store ((int) std::min (values.size(), (size_t) maxParameters), std::memory_order_release);

        handOver (std::move (instance));
        loaded = std::move (plugin);
        slotStates = std::move (slots);
        keep (facts);
        return 0;
    }
    catch (const std::exception& e)
    {
        lastError = e.what();
        return -1;
    }
}

int Engine::loadSample (const std::string& slotId, const void* bytes, size_t size, const std::string& displayName)
{
    collectGarbage();

    const int slot = loadedSlot (loaded.get(), slotId, lastError);
    if (slot < 0)
        return slot;

    std::unique_ptr<SampleBuffer> buffer;
    try
    {
        // The instance keeps every default and user sample: the new one must fit beside the
        // others, or the next rebuild of this package would fail.
        SampleMemoryBudget budget;
        size_t others = 0;
        for (size_t i = 0; i < defaultSampleBytes.size(); ++i)
            others += defaultSampleBytes[i] + (i == (size_t) slot ? 0 : userSampleBytes[i]);
        if (! budget.take (others))
            throw std::runtime_error (sampleerrors::overBudget);
        buffer = loadSampleFile (bytes, size, rate, &budget);
    }
    catch (const std::exception& e)
    {
        lastError = e.what();
        return -1;
    }

    userSampleBytes[(size_t) slot] = buffer->memoryBytes();
    auto& state = slotStates[(size_t) slot];
    const auto* first = static_cast<const unsigned char*> (bytes);
    state.user = true;
    state.bytes.assign (first, first + size);
    state.hash = "sha256:" + sha256Hex (bytes, size);
    state.name = displayName;

    EngineCommand c;
    c.kind = EngineCommand::setSample;
    c.object = buffer.get();
    c.generation = generationCounter;
    c.index = slot;
    if (! commands.push (c))
    {
        // The slot state holds the sample, so the next rebuild installs it.
        lastError = errors::busy;
        return -2;
    }
    buffer.release();
    return 0;
}

int Engine::clearSample (const std::string& slotId)
{
    collectGarbage();

    const int slot = loadedSlot (loaded.get(), slotId, lastError);
    if (slot < 0)
        return slot;

    EngineCommand c;
    c.kind = EngineCommand::setSample;
    c.generation = generationCounter;
    c.index = slot;
    c.clear = true;
    if (! commands.push (c))
    {
        lastError = errors::busy;
        return -2;
    }

    userSampleBytes[(size_t) slot] = 0;
    auto& state = slotStates[(size_t) slot];
    state = SampleSlotState {};
    state.slotId = slotId;
    return 0;
}

void Engine::keep (const BuildFacts& facts)
{
    latencySamples = facts.latency;
    defaultSampleBytes = facts.defaultBytes;
    userSampleBytes = facts.userBytes;
}

void Engine::handOver (std::unique_ptr<PluginInstance> instance) noexcept
{
    EngineCommand c;
    c.kind = EngineCommand::installInstance;
    c.object = instance.get();
    c.generation = instance->generation;

    // Published before the push: once the audio thread has popped this install it can read only
    // this instance or a later one here. The caller checked for room and only this thread
    // pushes; were the push to fail all the same, the instance is leaked, never freed under a reader.
    handedOver.store (instance.get(), std::memory_order_release);
    commands.push (c);
    instance.release();
}

void Engine::retire (PluginInstance* instance, SampleBuffer* buffer) noexcept
{
    // A full return ring loses the object rather than freeing it on the audio thread.
    returns.push ({ instance, buffer });
}

} // namespace zb
