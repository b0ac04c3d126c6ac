#pragma once

#include "graph/EngineProfile.h"
#include "nodes/Node.h"
#include "nodes/NodeRegistry.h"
#include "runtime/SmoothedValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zb::test
{

/** Drives one node through the Node contract the way the instance does, without the runtime:
    parameters are set by hand (no cv, no ramps), update runs at every chunk start. */
class NodeHarness
{
public:
    explicit NodeHarness (const std::string& type, bool inVoice = true)
        : def (engineProfile().findNode (type))
        , node (createNode (type))
    {
        if (def == nullptr || node == nullptr)
            throw std::runtime_error ("no node " + type);
        fixed.resize (def->params.size());
        node->def = def;
        node->id = "n";
        node->params.resize (def->params.size());
        node->outputs.resize (def->outputs.size());
        node->inputs.resize (def->inputs.size());
        node->values.resize (def->params.size());
        for (size_t i = 0; i < def->params.size(); ++i)
        {
            node->params[i].def = &def->params[i];
            node->params[i].smoothed = &fixed[i];
            store (i, def->params[i].def);
        }
        if (inVoice)
        {
            std::fill (std::begin (voice.pitch), std::end (voice.pitch), 60.0f);
            voice.velocity = 1.0;
            node->voice = &voice;
        }
        node->sampleSlot = &buffer;
    }

    /** Sets a parameter by name: its update-point value, its per-sample values and its compiled value. */
    NodeHarness& set (const std::string& name, double v)
    {
        const int index = def->paramIndex (name);
        if (index < 0)
            throw std::runtime_error ("no parameter " + name);
        store ((size_t) index, v);
        return *this;
    }

    void setPitch (double note) { std::fill (std::begin (voice.pitch), std::end (voice.pitch), (float) note); }

    /** prepare, then reset, as the instance does before the first chunk. */
    NodeHarness& start (double sampleRate = 48000.0)
    {
        transport.sampleRate = sampleRate;
        node->prepare (sampleRate);
        node->reset();
        return *this;
    }

    /** A note starts at the next chunk boundary: noteOn, then update. */
    void noteOn() { pendingNoteOn = true; }

    struct Render
    {
        std::vector<float> left, right;
    };

    /** Renders whole chunks; channel 1 of a cv output stays zero. */
    Render render (int frames)
    {
        Render r;
        for (int done = 0; done < frames; done += kChunkSize)
        {
            node->updateIndex = 0;
            if (pendingNoteOn)
                node->noteOn();
            pendingNoteOn = false;
            node->update (transport);
            node->process (0, kChunkSize);
            const auto& out = node->outputs[0].current;
            const int n = std::min (kChunkSize, frames - done);
            r.left.insert (r.left.end(), out[0], out[0] + n);
            r.right.insert (r.right.end(), out[1], out[1] + n);
            transport.ppq += transport.bpm / 60.0 * kChunkSize / transport.sampleRate;
        }
        return r;
    }

    const NodeDef* def;
    std::unique_ptr<Node> node;
    std::vector<SmoothedValue> fixed;
    VoiceSources voice;
    Transport transport;
    const SampleBuffer* buffer = nullptr;

private:
    void store (size_t i, double v)
    {
        auto& slot = node->params[i];
        slot.value = (float) v;
        std::fill (std::begin (slot.samples), std::end (slot.samples), (float) v);
        fixed[i].start = fixed[i].end = fixed[i].target = v;
        node->values[i] = v;
    }

    bool pendingNoteOn = false;
};

} // namespace zb::test
