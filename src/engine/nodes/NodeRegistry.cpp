/*
 * Maps type ids to a factory and a list of parameter names, and creates nodes by looking an id up
 * in that table. Nothing is added after the table is built, so later lookups only read it.
 */
#include "nodes/NodeRegistry.h"

#include "nodes/NodeKinds.h"

namespace zb
{
const std::map<std::string, Impl>& impls()
{
    // Initialised on the first call. The position of a name is its parameter index, so each list
    // must keep the order of the enum in the node's own source: "phase" is fifth for the LFO,
    // matching index 4 there. Reordering one side alone would make nodes read the wrong
    // parameters.
    static const std::map<std::string, Impl> table {
        { "osc@1", { makeOscNode, { "wave", "octave", "semi", "fine", "pitch", "keytrack", "unison", "detune", "spread", "pw", "level" } } },
        { "noise@1", { makeNoiseNode, { "type", "density", "level", "seed" } } },
        { "sampler@1", { makeSamplerNode, { "slot", "root", "fine", "pitch", "keytrack", "start", "loop", "loopStart", "loopEnd", "level" } } },
        { "adsr@1", { makeAdsrNode, { "attack", "decay", "sustain", "release", "velSens" } } },
        { "lfo@1", { makeLfoNode, { "wave", "rate", "sync", "depth", "phase", "polarity", "retrigger", "seed" } } },
        { "svf@1", { makeSvfNode, { "mode", "cutoff", "res", "keytrack" } } },
        { "eq@1", { makeEqNode, { "type", "freq", "gain", "q" } } },
        { "saturate@1", { makeSaturateNode, { "mode", "drive", "tone", "output", "mix", "oversample" } } },
        { "chorus@1", { makeChorusNode, { "rate", "depth", "delay", "feedback", "mix" } } },
        { "delay@1", { makeDelayNode, { "time", "sync", "feedback", "mode", "tone", "mix", "maxTime" } } },
        { "reverb@1", { makeReverbNode, { "size", "decay", "damp", "predelay", "width", "mix" } } },
        { "gain@1", { makeGainNode, { "gain", "amp" } } },
        { "mix@1", { makeMixNode, { "mix" } } },
        { "width@1", { makeWidthNode, { "width", "pan" } } },
    };
    return table;
}

std::unique_ptr<Node> createNode (const std::string& typeId)
{
    const auto& table = impls();
    const auto it = table.find (typeId);
    if (it == table.end())
        return nullptr;
    return it->second.factory();
}
} // namespace zb
