// Renders every filter, equaliser, utility and effect node on fixed input, writing the raw float
// output to stdout. scripts/test.d/41-effects-determinism.sh builds this with GCC and Clang at -O0 and -O2 and
// requires the four outputs to be identical byte for byte.
#include "graph/EngineProfile.h"
#include "nodes/NodeKinds.h"
#include "runtime/SmoothedValue.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Settings = std::vector<std::pair<std::string, double>>;

// One generator runs through the whole program and is not reseeded between renders, so adding,
// removing or moving a render changes the input of every later one. The seed must not be zero,
// because the shifts and xors below turn zero into zero again.
uint32_t state = 0x12345678u;

// Takes one xorshift step and reads the 32 bits as a signed number scaled by 2^-31, so 0x80000000
// gives -1 and values near the top round up to 1.
float nextInput()
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return (float) (int32_t) state * (1.0f / 2147483648.0f);
}

// Wires the node up by hand and pushes 400 chunks through it. The type and each setting name must
// exist in the engine profile, since both lookups are used unchecked.
void render (std::unique_ptr<zb::Node> node, const std::string& type, const Settings& settings, bool inVoice = false)
{
    const auto* def = zb::engineProfile().findNode (type);
    // Sized once, because the params below keep the addresses of these elements.
    std::vector<zb::SmoothedValue> records (def->params.size());
    zb::VoiceSources voice;
    for (auto& p : voice.pitch)
        p = 67.0f;
    node->def = def;
    node->voice = inVoice ? &voice : nullptr;
    node->values.resize (def->params.size());
    node->params.resize (def->params.size());
    node->inputs.resize (def->inputs.size());
    node->outputs.resize (def->outputs.size());
    for (size_t i = 0; i < def->params.size(); ++i)
        node->values[i] = def->params[i].def;
    // Settings go over the defaults, so a call needs to name only the values it changes.
    for (const auto& [name, value] : settings)
        node->values[(size_t) def->paramIndex (name)] = value;
    for (size_t i = 0; i < def->params.size(); ++i)
    {
        // Equal start and end values give the record nothing to ramp.
        records[i].start = records[i].end = node->values[i];
        node->params[i].def = &def->params[i];
        node->params[i].smoothed = &records[i];
    }
    node->prepare (44100.0);
    node->reset();

    zb::Transport transport;
    transport.bpm = 97.0;
    for (int chunk = 0; chunk < 400; ++chunk)
    {
        for (auto& port : node->inputs)
            for (int i = 0; i < zb::kChunkSize; ++i)
            {
                port.buffer[0][i] = nextInput();
                port.buffer[1][i] = nextInput();
            }
        // A slow sweep of every float parameter, so rate-"a" values move inside chunks too.
        const double sweep = 0.5 + 0.5 * (double) (chunk % 100) / 100.0;
        for (size_t i = 0; i < def->params.size(); ++i)
        {
            auto& slot = node->params[i];
            const double v = node->values[i];
            slot.value = (float) v;
            // The samples scale the distance from min to the set value: chunk 50 has a sweep of
            // 0.75, so sample 10 uses 0.76 of that distance. The plain value above stays fixed.
            if (def->params[i].audioRate)
                for (int s = 0; s < zb::kChunkSize; ++s)
                    slot.samples[s] = (float) (def->params[i].min + (v - def->params[i].min) * (sweep + 0.001 * s));
        }
        node->update (transport);
        // Splitting the chunk after 11 frames makes the node carry its state across a call
        // boundary and honour a start offset other than zero.
        node->process (0, 11);
        node->process (11, zb::kChunkSize - 11);
        std::fwrite (node->outputs[0].current, sizeof (float), 2 * zb::kChunkSize, stdout);
    }
}
} // namespace

int main()
{
    render (zb::makeSvfNode(), "svf@1", { { "mode", 0 }, { "cutoff", 1234 }, { "res", 70 }, { "keytrack", 60 } }, true);
    render (zb::makeSvfNode(), "svf@1", { { "mode", 3 }, { "cutoff", 300 }, { "res", 95 } });
    render (zb::makeEqNode(), "eq@1", { { "type", 0 }, { "freq", 900 }, { "gain", 11 }, { "q", 4 } });
    render (zb::makeEqNode(), "eq@1", { { "type", 1 }, { "freq", 150 }, { "gain", -9 }, { "q", 0.7 } });
    render (zb::makeEqNode(), "eq@1", { { "type", 2 }, { "freq", 3000 }, { "gain", 7 }, { "q", 1.3 } });
    render (zb::makeGainNode(), "gain@1", { { "gain", -3.3 }, { "amp", 0.9 } });
    render (zb::makeMixNode(), "mix@1", { { "mix", 33 } });
    render (zb::makeWidthNode(), "width@1", { { "width", 140 }, { "pan", 22 } });
    // Both saturate modes run at each oversample setting, since the setting may change the path
    // the samples take.
    for (double oversample : { 0.0, 1.0, 2.0 })
    {
        render (zb::makeSaturateNode(), "saturate@1", { { "mode", 0 }, { "drive", 30 }, { "tone", 60 }, { "mix", 100 }, { "oversample", oversample } });
        render (zb::makeSaturateNode(), "saturate@1", { { "mode", 1 }, { "drive", 20 }, { "tone", -30 }, { "mix", 80 }, { "oversample", oversample } });
    }
    render (zb::makeChorusNode(), "chorus@1", { { "rate", 1.7 }, { "depth", 80 }, { "feedback", 60 } });
    render (zb::makeDelayNode(), "delay@1", { { "time", 123.4 }, { "feedback", 80 }, { "mode", 1 }, { "tone", 3000 } });
    render (zb::makeDelayNode(), "delay@1", { { "sync", 9 }, { "feedback", 50 }, { "tone", 9000 }, { "maxTime", 4000 } });
    render (zb::makeReverbNode(), "reverb@1", { { "size", 70 }, { "decay", 3 }, { "damp", 5000 }, { "predelay", 12 }, { "width", 60 } });
    return 0;
}
