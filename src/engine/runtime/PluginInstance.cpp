/*
 * Builds a playable instance from a compiled graph and renders it in sub-blocks of a chunk.
 * Construction creates the nodes, then links them by raw pointers to ports, value slots and buffer
 * entries, so those containers must keep their size afterwards. In a render call the mod nodes run
 * first, then the sounding voices, which add into a shared bus, then the main nodes, whose chosen
 * output is copied out. Parameter and preset changes set ramp targets in the value slots that the
 * nodes read. Feedback links hear the preceding chunk, so the caller has to end each chunk after
 * its last sub-block.
 */
#include "PluginInstance.h"

#include "graph/EngineProfile.h"
#include "nodes/NodeRegistry.h"
#include "package/ParsedPlugin.h"
#include "runtime/NodeRunner.h"
#include "runtime/ParameterMapping.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zb
{

namespace
{
    VoiceSettings voiceSettingsOf (const CompiledGraph& g)
    {
        VoiceSettings s;
        s.voices = g.voiceConfig.voices;
        s.mode = g.voiceConfig.mode;
        s.glideMs = g.voiceConfig.glide;
        s.glideAlways = g.voiceConfig.glideAlways;
        s.bendRange = g.voiceConfig.bendRange;
        s.stealQuietest = g.voiceConfig.stealQuietest;
        return s;
    }

    // Tells audioSource which table to look in: a voice node exists once per voice, other nodes
    // once per instance.
    bool isVoiceNode (const CompiledGraph& g, int index)
    {
        return g.nodes[(size_t) index].section == "voice";
    }
} // namespace

// Members initialise in declaration order, and graph is declared before voices. That is why
// voiceSettingsOf can already read the moved-in graph here; swapping the declarations would make
// it read an unconstructed one.
PluginInstance::PluginInstance (std::shared_ptr<const ParsedPlugin> pkg,
                                CompiledGraph compiled,
                                double rate,
                                GlobalSources& global,
                                std::vector<std::unique_ptr<SampleBuffer>> defaults)
    : package (std::move (pkg)), graph (std::move (compiled)), sampleRate (rate), globals (&global), voices (voiceSettingsOf (graph), rate), defaultBuffers (std::move (defaults))
{
    // Ramps last about 10 ms, rounded up to whole chunks: with 32-sample chunks, 48 kHz gives 480
    // / 32 = 15, and 44.1 kHz gives 13.78, so 14. At least one chunk remains at very low rates.
    smoothingChunks = std::max (1, (int) std::ceil (sampleRate * 0.01 / kChunkSize));

    // Sized once, before wiring: nodes keep pointers to these elements, and a later resize would
    // leave them dangling.
    values.resize (graph.valueInit.size());
    for (size_t i = 0; i < values.size(); ++i)
    {
        auto& v = values[i];
        // With all three equal, no ramp runs at the start. A slot beyond the end of valueStepped
        // counts as smoothed.
        v.start = v.end = v.target = graph.valueInit[i];
        v.stepped = i < graph.valueStepped.size() && graph.valueStepped[i];
    }

    const size_t slotCount = package->manifest.samples.size();
    // The three buffer lists share the slot index. They reach their final size before makeNode,
    // which stores addresses of activeBuffers entries.
    defaultBuffers.resize (slotCount);
    userBuffers.assign (slotCount, nullptr);
    activeBuffers.resize (slotCount);
    for (size_t i = 0; i < slotCount; ++i)
        activeBuffers[i] = defaultBuffers[i].get();

    // Voice nodes keep a null entry here, since no single object stands for them.
    nodeTable.assign (graph.nodes.size(), nullptr);
    for (int index : graph.modOrder)
    {
        modNodes.push_back (makeNode (index, nullptr));
        nodeTable[(size_t) index] = modNodes.back().get();
    }
    for (int index : graph.mainOrder)
    {
        mainNodes.push_back (makeNode (index, nullptr));
        nodeTable[(size_t) index] = mainNodes.back().get();
    }

    if (! graph.voiceOrder.empty())
    {
        // Two spare voices let new notes start while stolen ones fade out.
        const int poolSize = graph.voiceConfig.voices + 2;
        // A graph with 8 voices gets a pool of 10. Each voice has its own set of nodes, all
        // pointing at that voice's note sources.
        for (int k = 0; k < poolSize; ++k)
        {
            auto voice = std::make_unique<Voice>();
            voice->byGraphIndex.assign (graph.nodes.size(), nullptr);
            for (int index : graph.voiceOrder)
            {
                voice->nodes.push_back (makeNode (index, &voice->sources));
                voice->byGraphIndex[(size_t) index] = voice->nodes.back().get();
            }
            voices.addVoice (std::move (voice));
        }
    }

    // Wiring starts only when all nodes exist, because a link may name a node that is created, or
    // runs, later than its target.
    for (size_t i = 0; i < modNodes.size(); ++i)
        wire (*modNodes[i], graph.modOrder[i], nullptr);
    for (size_t k = 0; k < voices.size(); ++k)
    {
        auto& voice = voices[k];
        for (size_t i = 0; i < voice.nodes.size(); ++i)
            wire (*voice.nodes[i], graph.voiceOrder[i], &voice);
        voice.output = audioSource (graph.voiceOutput, &voice);
        // Without an amplitude envelope this pointer stays null, and a released voice then ends by
        // silence alone.
        if (graph.ampEnv >= 0)
            voice.ampEnv = voice.byGraphIndex[(size_t) graph.ampEnv];
    }
    for (size_t i = 0; i < mainNodes.size(); ++i)
        wire (*mainNodes[i], graph.mainOrder[i], nullptr);

    finalOutput = audioSource (graph.mainOutput, nullptr);

    buildPresets();
    // Comes last because it computes node values through the parameter pointers that wire() has
    // set.
    reset();
}

// User buffers are owned through raw pointers, so they are deleted by hand. The default buffers
// free themselves, and activeBuffers only borrows from both.
PluginInstance::~PluginInstance()
{
    for (auto* b : userBuffers)
        delete b;
}

// Creates a node and gives its lists their sizes, but leaves the connections to wire(). The result
// belongs to the caller; an unknown type throws, which abandons construction of the instance.
std::unique_ptr<Node> PluginInstance::makeNode (int graphIndex, const VoiceSources* voice)
{
    const auto& compiled = graph.nodes[(size_t) graphIndex];
    auto node = createNode (compiled.type);
    if (node == nullptr)
        throw std::runtime_error ("node type '" + compiled.type + "' has no implementation");

    node->def = compiled.def;
    node->id = compiled.id;
    node->values = compiled.values;
    node->voice = voice;
    // The node gets the address of the slot entry, not the buffer itself, so one write to
    // activeBuffers switches the sample for every node on that slot.
    if (compiled.sampleSlot >= 0 && (size_t) compiled.sampleSlot < activeBuffers.size())
        node->sampleSlot = &activeBuffers[(size_t) compiled.sampleSlot];
    node->params.resize (compiled.def->params.size());
    node->inputs.resize (compiled.def->inputs.size());
    // Must not be resized later: audioSource hands out addresses of these ports.
    node->outputs.resize (compiled.def->outputs.size());
    return node;
}

// Resolves a source to a port and never returns null; whatever cannot be resolved becomes the
// silence port. Inside a voice, a voice node means that voice's own copy. Seen from the mod or
// main section, the same node has a null table entry and so reads as silence.
const OutputPort* PluginInstance::audioSource (const SourceRef& ref, Voice* voice) const
{
    switch (ref.kind)
    {
        case SourceRef::nodeOutput:
        {
            if (ref.node < 0)
                return &globals->silence;
            Node* n = voice != nullptr && isVoiceNode (graph, ref.node) ? voice->byGraphIndex[(size_t) ref.node]
                                                                        : nodeTable[(size_t) ref.node];
            if (n == nullptr || ref.port < 0 || (size_t) ref.port >= n->outputs.size())
                return &globals->silence;
            return &n->outputs[(size_t) ref.port];
        }
        case SourceRef::input:
            return &globals->input;
        case SourceRef::voices:
            return &voicesBus;
        default:
            return &globals->silence;
    }
}

// Resolves a modulation source to a sample array. A node output contributes its first channel
// only. Note sources need a voice, and outside one they read as silence.
const float* PluginInstance::cvSource (const SourceRef& ref, Voice* voice) const
{
    switch (ref.kind)
    {
        case SourceRef::nodeOutput:
            return audioSource (ref, voice)->current[0];
        case SourceRef::notePitch:
            return voice != nullptr ? voice->sources.pitch : globals->silence.current[0];
        case SourceRef::noteVel:
            return voice != nullptr ? voice->sources.vel : globals->silence.current[0];
        case SourceRef::noteGate:
            return voice != nullptr ? voice->sources.gate : globals->silence.current[0];
        case SourceRef::noteRandom:
            return voice != nullptr ? voice->sources.random : globals->silence.current[0];
        case SourceRef::bend:
            return globals->bend;
        case SourceRef::modwheel:
            return globals->modwheel;
        case SourceRef::pressure:
            return globals->pressure;
        case SourceRef::midiCc:
            // Out-of-range controller numbers are pulled to the nearest end: 200 reads entry 127
            // and -3 reads entry 0.
            return globals->cc[std::clamp (ref.cc, 0, 127)];
        default:
            return globals->silence.current[0];
    }
}

// Connects one node: parameters first, then modulation, then audio. Scans all links of the graph
// for those that end at this node, and skips any whose target parameter or input does not exist.
// For a voice node it runs once per voice, so each copy is tied to its own voice's sources.
void PluginInstance::wire (Node& node, int graphIndex, Voice* voice)
{
    const auto& compiled = graph.nodes[(size_t) graphIndex];

    for (size_t p = 0; p < node.params.size(); ++p)
    {
        auto& slot = node.params[p];
        slot.def = &compiled.def->params[p];
        // A parameter without a value slot gets a constant of its own, or 0 when the graph gives
        // no value. Nothing changes it later.
        const int valueSlot = p < compiled.slots.size() ? compiled.slots[p] : -1;
        if (valueSlot >= 0)
        {
            slot.smoothed = &values[(size_t) valueSlot];
        }
        else
        {
            SmoothedValue fixed;
            fixed.start = fixed.end = fixed.target = p < compiled.values.size() ? compiled.values[p] : 0.0;
            // A deque keeps references to its elements valid across push_back, where a vector
            // could move them and break the pointers taken earlier.
            fixedValues.push_back (fixed);
            slot.smoothed = &fixedValues.back();
        }
    }

    for (const auto& link : graph.cvLinks)
    {
        if (link.targetNode != graphIndex || link.targetParam < 0 || (size_t) link.targetParam >= node.params.size())
            continue;
        CvInput cv;
        cv.source = cvSource (link.source, voice);
        // The amount is a value slot too, so bindings can ramp the modulation depth like a
        // parameter.
        cv.amount = &values[(size_t) link.amountSlot];
        node.params[(size_t) link.targetParam].cvInputs.push_back (cv);
    }

    for (const auto& link : graph.audioLinks)
    {
        if (link.targetNode != graphIndex || link.targetInput < 0 || (size_t) link.targetInput >= node.inputs.size())
            continue;

        AudioConnection conn;
        conn.source = audioSource (link.source, voice);
        // A feedback link reads the port's preceding chunk, which lets a loop run in a fixed node
        // order at the cost of one chunk of delay.
        if (link.feedback)
        {
            conn.fromPrevious = true;
            auto* out = const_cast<OutputPort*> (conn.source);
            // Several feedback links may share a port; the flag makes sure it is listed once. A
            // voice's port goes in both lists: endChunk walks the instance's, and the voice clears
            // its own when a new note starts.
            if (! out->keepPrevious)
            {
                out->keepPrevious = true;
                feedbackOutputs.push_back (out);
                if (voice != nullptr)
                    voice->feedbackOutputs.push_back (out);
            }
        }
        else if (link.compensation > 0)
        {
            // A compensation of 64 samples gets lines of 65 entries. The instance owns the delay,
            // while the voice borrows a pointer so that it can clear it before reuse.
            auto delay = std::make_unique<CompensationDelay>();
            delay->length = link.compensation;
            delay->left.assign ((size_t) link.compensation + 1, 0.0f);
            delay->right.assign ((size_t) link.compensation + 1, 0.0f);
            conn.compensation = delay.get();
            if (voice != nullptr)
                voice->delays.push_back (delay.get());
            compensationDelays.push_back (std::move (delay));
        }
        node.inputs[(size_t) link.targetInput].connections.push_back (conn);
    }

    // Runs after parameters and connections are complete.
    node.prepare (sampleRate);
}

// Turns the presets into full index and value lists ahead of time, so applying one needs no
// parsing or allocation. Parameters a preset leaves out get their default, so nothing carries over
// from the preset before.
void PluginInstance::buildPresets()
{
    const auto& params = package->manifest.parameters;
    const auto& slots = package->manifest.samples;

    for (const auto& preset : package->presets)
    {
        std::vector<std::pair<int, double>> list;
        list.reserve (params.size());
        for (size_t i = 0; i < params.size(); ++i)
            list.emplace_back ((int) i, params[i].defaultValue);

        for (const auto& [id, value] : preset.values)
            for (size_t i = 0; i < params.size(); ++i)
                if (params[i].id == id)
                    list[i].second = params[i].parseValue (value, "preset");

        std::vector<int> resets;
        for (const auto& [slotId, sample] : preset.samples)
        {
            if (! sample.reset)
                continue;
            // An unknown slot id stays -1, which applyPreset skips.
            int index = -1;
            for (size_t i = 0; i < slots.size(); ++i)
                if (slots[i].id == slotId)
                    index = (int) i;
            resets.push_back (index);
        }

        presetValues.push_back (std::move (list));
        presetSlotResets.push_back (std::move (resets));
    }
}

// Clears the signal state but leaves the value slots and their ramps alone. Values are recomputed
// after the nodes are reset. Voice nodes are not included, as render passes them the note-start
// flag on their first sub-block.
void PluginInstance::reset() noexcept
{
    for (auto& n : modNodes)
        n->reset();
    for (auto& n : mainNodes)
        n->reset();
    voices.reset();

    for (auto& d : compensationDelays)
        d->clear();
    // The current chunk too: a reset after a bad sub-block is followed by this chunk's end,
    // which would carry the bad samples round the loop again.
    for (auto* out : feedbackOutputs)
        out->clear();

    for (auto& n : modNodes)
        computeUpdateValues (*n, 0);
    for (auto& n : mainNodes)
        computeUpdateValues (*n, 0);
}

// The range j .. j + count - 1 must lie within one chunk. The section order matters: voices may
// read mod outputs of this sub-block, and main nodes read the finished voice bus.
void PluginInstance::render (int j, int count, ChunkBuffer& out) noexcept
{
    const bool chunkStart = j == 0;
    const auto& transport = globals->transport;

    for (auto& n : modNodes)
        runNode (*n, j, count, chunkStart, false, transport);

    if (voices.size() > 0)
    {
        // Voices add to the bus, so it must start at zero, but only in this range: earlier
        // sub-blocks of the chunk have to survive.
        for (auto& channel : voicesBus.current)
            std::fill (channel + j, channel + j + count, 0.0f);

        for (size_t k = 0; k < voices.size(); ++k)
        {
            auto& voice = voices[k];
            if (voice.state == Voice::idle)
                continue;

            // The flags are taken and cleared together, so a note start is seen by one sub-block
            // only. It also stands in for chunkStart when a note begins mid-chunk.
            const bool noteStart = voice.started || voice.retriggered;
            voice.started = voice.retriggered = false;
            // Pitch and gate must be filled before the nodes read them, and mixing needs the
            // nodes' finished output.
            voices.prepareSources (voice, globals->bend, j, count);
            for (auto& n : voice.nodes)
                runNode (*n, j, count, chunkStart || noteStart, noteStart, transport);
            voices.mixAndEnd (voice, voicesBus, j, count);
        }
    }

    for (auto& n : mainNodes)
        runNode (*n, j, count, chunkStart, false, transport);

    for (int c = 0; c < 2; ++c)
        std::copy (finalOutput->current[c] + j, finalOutput->current[c] + j + count, out[c] + j);
}

// Copies whole chunks, so calling it before the last sub-block would store a mix of new and old
// samples.
void PluginInstance::endChunk() noexcept
{
    for (auto* port : feedbackOutputs)
        for (int c = 0; c < 2; ++c)
            std::copy (std::begin (port->current[c]), std::end (port->current[c]), port->previous[c]);
}

void PluginInstance::advanceSmoothing() noexcept
{
    for (auto& v : values)
        advanceSmoothed (v);
}

// Constrains the value once, then maps it separately for each binding, as one parameter may drive
// several slots with different curves. Stepped slots jump even when immediate is false.
void PluginInstance::setParameter (int index, double plainValue, bool immediate) noexcept
{
    const auto& params = package->manifest.parameters;
    if (index < 0 || (size_t) index >= params.size() || (size_t) index >= graph.bindings.size())
        return;

    const auto& param = params[(size_t) index];
    const double v = param.constrain (plainValue);
    for (const auto& target : graph.bindings[(size_t) index])
        setSmoothedTarget (values[(size_t) target.slot], mapToTarget (param, target, v), smoothingChunks, immediate);
}

const std::vector<std::pair<int, double>>* PluginInstance::applyPreset (int index) noexcept
{
    if (index < 0 || (size_t) index >= presetValues.size())
        return nullptr;

    for (const auto& [param, value] : presetValues[(size_t) index])
        setParameter (param, value, false);

    // Only the active entry returns to the default. The user buffer stays owned in userBuffers
    // until it is replaced or the instance is destroyed.
    for (int slot : presetSlotResets[(size_t) index])
        if (slot >= 0 && (size_t) slot < activeBuffers.size())
            activeBuffers[(size_t) slot] = defaultBuffers[(size_t) slot].get();

    return &presetValues[(size_t) index];
}

// Swaps ownership: the instance takes buffer and the caller gets the old one. With an invalid slot
// the caller gets its own buffer back, so it can dispose of the result in either case. Null
// selects the default, which may itself be null.
SampleBuffer* PluginInstance::replaceUserBuffer (int slot, SampleBuffer* buffer) noexcept
{
    if (slot < 0 || (size_t) slot >= userBuffers.size())
        return buffer;

    auto* old = userBuffers[(size_t) slot];
    userBuffers[(size_t) slot] = buffer;
    activeBuffers[(size_t) slot] = buffer != nullptr ? buffer : defaultBuffers[(size_t) slot].get();
    return old;
}

} // namespace zb
