#pragma once

#include "graph/EngineProfile.h"
#include "package/GraphDocument.h"

#include <string>
#include <vector>

namespace zb
{
/** Where a signal comes from. */
struct SourceRef
{
    enum Kind : int
    {
        nodeOutput = 0,
        notePitch = 1,
        noteVel = 2,
        noteGate = 3,
        noteRandom = 4,
        bend = 5,
        modwheel = 6,
        pressure = 7,
        midiCc = 8,
        input = 9, ///< the host input (effects)
        voices = 10 ///< the sum of the voices (instruments)
    };

    int kind = nodeOutput;
    int node = -1; ///< node index for kind 0
    int port = 0; ///< output index for kind 0
    int cc = 0; ///< controller number for kind 8
};

struct CompiledNode
{
    std::string id;
    std::string type;
    std::string section;
    const NodeDef* def = nullptr; ///< lives in the process-wide engine profile
    std::vector<double> values; ///< per parameter: enum as option index, bool 0/1, sample 0
    std::vector<int> slots; ///< per parameter: value slot, -1 for static and sample
    int sampleSlot = -1; ///< manifest sample-slot index, -1 without one
    int latency = 0; ///< samples at the compiled rate
};

struct AudioLink
{
    SourceRef source;
    int targetNode = -1;
    int targetInput = 0;
    bool feedback = false; ///< closed a cycle: the runtime feeds it from the previous chunk
    int compensation = 0; ///< samples of delay so that the target's inputs line up; 0 for feedback
};

struct CvLink
{
    SourceRef source;
    int targetNode = -1;
    int targetParam = 0; ///< always a cv-access parameter
    int amountSlot = -1; ///< value slot of the amount
};

struct BindingTarget
{
    int slot = -1;
    ValueMap map;
    const ParamDef* target = nullptr; ///< nullptr for a connection amount
};

/** What the graph compiler hands to the runtime for one sample rate. Immutable once built.

    Value slots are numbered in the order met: bindable parameters of every node (node order,
    then definition order), then cv amounts in connection order.
*/
struct CompiledGraph
{
    std::vector<CompiledNode> nodes; ///< mod nodes, voice nodes, main nodes, document order
    std::vector<int> modOrder;
    std::vector<int> voiceOrder; ///< empty for effects
    std::vector<int> mainOrder;
    std::vector<AudioLink> audioLinks; ///< connection order
    std::vector<CvLink> cvLinks; ///< connection order
    SourceRef voiceOutput; ///< node -1 without a voice section
    SourceRef mainOutput;
    std::vector<double> valueInit;
    std::vector<bool> valueStepped; ///< true for int, bool and enum node parameters
    std::vector<std::vector<BindingTarget>> bindings; ///< per manifest parameter, never empty
    std::vector<int> ccList; ///< ascending, unique
    int ampEnv = -1;
    int latency = 0;
    VoiceConfig voiceConfig;
    bool isInstrument = false;
};

struct ParsedPlugin;

/** Compiles the graph of a parsed package for one sample rate; throws LoadError.
    Loading thread only (creates nodes to ask their latency). */
CompiledGraph compileGraph (const ParsedPlugin& plugin, double sampleRate);
} // namespace zb
