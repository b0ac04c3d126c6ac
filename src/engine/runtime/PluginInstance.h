#pragma once

#include "graph/CompiledGraph.h"
#include "nodes/Node.h"
#include "runtime/ChunkBuffer.h"
#include "runtime/GlobalSources.h"
#include "runtime/SmoothedValue.h"
#include "runtime/Voices.h"
#include "samples/SampleBuffer.h"

#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace zb
{

struct ParsedPlugin;

/** One runnable copy of a compiled package: node objects of the mod, voice and main sections,
    their wiring, value slots, voices and sample buffers.

    Built and reset on the control thread; once handed to the audio thread every call below
    marked "audio thread" comes from there and nothing allocates. Deleted on the control
    thread after the audio thread has returned it.
*/
class PluginInstance
{
public:
    /** Builds and wires every node and resets the instance. defaultBuffers holds one entry per
        manifest sample slot (null for a slot without a default asset).
        May allocate: never on the audio thread. Throws std::runtime_error when a node kind has
        no implementation. */
    PluginInstance (std::shared_ptr<const ParsedPlugin> package,
                    CompiledGraph graph,
                    double sampleRate,
                    GlobalSources& globals,
                    std::vector<std::unique_ptr<SampleBuffer>> defaultBuffers);
    ~PluginInstance();

    PluginInstance (const PluginInstance&) = delete;
    PluginInstance& operator= (const PluginInstance&) = delete;

    /** Renders samples j .. j + count - 1 of the current chunk into out. Audio thread. */
    void render (int j, int count, ChunkBuffer& out) noexcept;

    /** After the sub-block that completes a chunk: feedback outputs keep this chunk. Audio thread. */
    void endChunk() noexcept;

    /** One chunk along every value ramp. Audio thread. */
    void advanceSmoothing() noexcept;

    /** Sets manifest parameter `index` (plain value) through all its bindings; immediate jumps.
        Invalid indices are ignored. Audio thread once installed. */
    void setParameter (int index, double plainValue, bool immediate) noexcept;

    /** Applies preset `index` with ramps: values, then slot resets. Returns its (parameter,
        value) list for the caller's mirror, or null for an invalid index. Audio thread. */
    const std::vector<std::pair<int, double>>* applyPreset (int index) noexcept;

    /** Audio thread. */
    void noteOn (int note, int velocity, int sequence) noexcept { voices.noteOn (note, velocity, sequence); }
    void noteOff (int note) noexcept { voices.noteOff (note); }
    void setSustain (bool down) noexcept { voices.setSustain (down); }
    void releaseAllVoices() noexcept { voices.releaseAll(); }

    /** Every node and voice back to its initial state. Control thread before hand-over,
        audio thread afterwards. */
    void reset() noexcept;

    /** Installs buffer (may be null) as the user sample of a slot and returns the previous user
        buffer for disposal; the active buffer follows. Invalid slot: returns buffer itself.
        Audio thread once installed. */
    SampleBuffer* replaceUserBuffer (int slot, SampleBuffer* buffer) noexcept;

    int sampleSlotCount() const noexcept { return (int) activeBuffers.size(); }
    const SampleBuffer* activeBuffer (int slot) const noexcept { return activeBuffers[(size_t) slot]; }

    const ParsedPlugin& plugin() const noexcept { return *package; }
    const CompiledGraph& compiledGraph() const noexcept { return graph; }
    const Voices& voicePool() const noexcept { return voices; }
    const SmoothedValue& valueSlot (int i) const noexcept { return values[(size_t) i]; }
    int smoothingChunkCount() const noexcept { return smoothingChunks; }

    int generation = 0;

private:
    std::unique_ptr<Node> makeNode (int graphIndex, const VoiceSources* voice);
    void wire (Node& node, int graphIndex, Voice* voice);
    const OutputPort* audioSource (const SourceRef& ref, Voice* voice) const;
    const float* cvSource (const SourceRef& ref, Voice* voice) const;
    void buildPresets();

    int smoothingChunks = 1;
    std::shared_ptr<const ParsedPlugin> package;
    CompiledGraph graph;
    double sampleRate;
    GlobalSources* globals;
    std::vector<SmoothedValue> values;
    std::deque<SmoothedValue> fixedValues; // stable addresses as nodes point at them
    std::vector<std::unique_ptr<Node>> modNodes, mainNodes;
    std::vector<Node*> nodeTable;
    Voices voices;
    std::vector<std::unique_ptr<CompensationDelay>> compensationDelays;
    std::vector<OutputPort*> feedbackOutputs;
    OutputPort voicesBus;
    std::vector<std::unique_ptr<SampleBuffer>> defaultBuffers;
    std::vector<SampleBuffer*> userBuffers; // owned
    std::vector<const SampleBuffer*> activeBuffers; // samplers point at these entries
    std::vector<std::vector<std::pair<int, double>>> presetValues;
    std::vector<std::vector<int>> presetSlotResets;
    const OutputPort* finalOutput = nullptr;
};

} // namespace zb
