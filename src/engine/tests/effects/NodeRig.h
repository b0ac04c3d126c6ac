#pragma once

#include "graph/EngineProfile.h"
#include "nodes/Node.h"
#include "nodes/NodeRegistry.h"
#include "runtime/SmoothedValue.h"

#include <cctype>
#include <cmath>
#include <complex>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace fx
{
struct Stereo
{
    std::vector<float> left, right;

    explicit Stereo (size_t length = 0)
        : left (length, 0.0f), right (length, 0.0f) {}
    size_t size() const { return left.size(); }
};

using Settings = std::vector<std::pair<std::string, double>>;

/** Drives one node through the node contract by hand, the way the instance would: parameter
    slots on private value records (no cv, no ramps), inputs filled per chunk, one update point
    at each chunk start and process over the chunk's sub-blocks. Values are handed over as they
    are, unclamped, so tests can reach what only bindings could. */
class NodeRig
{
public:
    NodeRig (const std::string& type, const Settings& settings = {}, double sampleRate = 48000.0)
        : node (zb::createNode (type))
    {
        const zb::NodeDef* def = zb::engineProfile().findNode (type);
        if (node == nullptr || def == nullptr)
            throw std::runtime_error ("no node " + type);

        node->def = def;
        node->id = "n";
        node->values.resize (def->params.size());
        records.resize (def->params.size());
        node->params.resize (def->params.size());
        for (size_t i = 0; i < def->params.size(); ++i)
        {
            node->values[i] = def->params[i].def;
            node->params[i].def = &def->params[i];
            node->params[i].smoothed = &records[i];
        }
        node->inputs.resize (def->inputs.size());
        node->outputs.resize (def->outputs.size());
        for (const auto& [name, value] : settings)
            node->values[(size_t) index (name)] = value;
        for (size_t i = 0; i < records.size(); ++i)
            records[i].start = records[i].end = records[i].target = node->values[i];

        node->prepare (sampleRate);
        node->reset();
    }

    /** Changes a parameter from the next chunk on (static ones only before prepare matter). */
    void set (const std::string& name, double value)
    {
        const int i = index (name);
        node->values[(size_t) i] = value;
        records[(size_t) i].start = records[(size_t) i].end = records[(size_t) i].target = value;
    }

    /** Puts the node in a voice that holds the given note. */
    void inVoice (float pitch)
    {
        for (auto& p : voiceSources.pitch)
            p = pitch;
        node->voice = &voiceSources;
    }

    /** Renders the inputs (one per input port, equal lengths, padded to whole chunks with
        silence) and returns the first output. splits are sub-block starts inside a chunk. */
    Stereo render (const std::vector<const Stereo*>& ins, const std::vector<int>& splits = {})
    {
        const size_t length = ins.empty() ? 0 : ins[0]->size();
        const size_t chunks = (length + zb::kChunkSize - 1) / zb::kChunkSize;
        Stereo out (chunks * zb::kChunkSize);
        for (size_t c = 0; c < chunks; ++c)
        {
            const size_t offset = c * zb::kChunkSize;
            for (size_t port = 0; port < node->inputs.size() && port < ins.size(); ++port)
                for (int i = 0; i < zb::kChunkSize; ++i)
                {
                    const bool inside = offset + (size_t) i < ins[port]->size();
                    node->inputs[port].buffer[0][i] = inside ? ins[port]->left[offset + (size_t) i] : 0.0f;
                    node->inputs[port].buffer[1][i] = inside ? ins[port]->right[offset + (size_t) i] : 0.0f;
                }
            refreshParameters();
            node->updateIndex = 0;
            node->update (transport);

            int start = 0;
            for (int next : splits)
            {
                node->process (start, next - start);
                start = next;
            }
            node->process (start, zb::kChunkSize - start);

            for (int i = 0; i < zb::kChunkSize; ++i)
            {
                out.left[offset + (size_t) i] = node->outputs[0].current[0][i];
                out.right[offset + (size_t) i] = node->outputs[0].current[1][i];
            }
        }
        out.left.resize (length);
        out.right.resize (length);
        return out;
    }

    Stereo render (const Stereo& in, const std::vector<int>& splits = {}) { return render (std::vector<const Stereo*> { &in }, splits); }

    zb::Node& get() { return *node; }
    zb::Transport transport;

private:
    int index (const std::string& name) const
    {
        const int i = node->def->paramIndex (name);
        if (i < 0)
            throw std::runtime_error ("no parameter " + name);
        return i;
    }

    void refreshParameters()
    {
        for (auto& slot : node->params)
        {
            const auto& s = *slot.smoothed;
            slot.value = (float) s.start;
            if (slot.def->audioRate)
                for (int i = 0; i < zb::kChunkSize; ++i)
                    slot.samples[i] = (float) (s.start + i * (s.end - s.start) / zb::kChunkSize);
        }
    }

    std::unique_ptr<zb::Node> node;
    std::vector<zb::SmoothedValue> records;
    zb::VoiceSources voiceSources;
};

constexpr double pi = 3.141592653589793;

inline Stereo impulse (size_t length, float left = 1.0f, float right = 1.0f)
{
    Stereo s (length);
    s.left[0] = left;
    s.right[0] = right;
    return s;
}

inline Stereo sine (double frequency, double sampleRate, size_t length, double amplitude = 1.0)
{
    Stereo s (length);
    for (size_t n = 0; n < length; ++n)
        s.left[n] = s.right[n] = (float) (amplitude * std::sin (2.0 * pi * frequency * (double) n / sampleRate));
    return s;
}

/** The response at one frequency of an impulse response (its DFT at that frequency). */
inline std::complex<double> responseAt (const std::vector<float>& h, double frequency, double sampleRate)
{
    std::complex<double> sum = 0.0;
    const double w = 2.0 * pi * frequency / sampleRate;
    for (size_t n = 0; n < h.size(); ++n)
        sum += (double) h[n] * std::polar (1.0, -w * (double) n);
    return sum;
}

/** Amplitude of the component at one frequency in x[from, to), by correlation. */
inline double amplitudeAt (const std::vector<float>& x, double frequency, double sampleRate, size_t from, size_t to)
{
    std::complex<double> sum = 0.0;
    const double w = 2.0 * pi * frequency / sampleRate;
    for (size_t n = from; n < to; ++n)
        sum += (double) x[n] * std::polar (1.0, -w * (double) n);
    return 2.0 * std::abs (sum) / (double) (to - from);
}

inline double decibels (double gain) { return 20.0 * std::log10 (gain); }
} // namespace fx

namespace fx
{
/** A test-name-safe form of a case description. */
inline std::string caseName (const std::string& text)
{
    std::string name;
    for (char c : text)
        name += std::isalnum ((unsigned char) c) ? c : '_';
    return name;
}
} // namespace fx
