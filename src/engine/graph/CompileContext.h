#pragma once

#include "graph/CompiledGraph.h"
#include "package/ParsedPlugin.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zb
{
/** Working tables of one compilation, shared by its phases and thrown away at the end. */
struct CompileContext
{
    const ParsedPlugin& plugin;
    CompiledGraph& graph;
    std::map<std::string, int> nodeIndex; ///< node id -> compiled node index
    std::map<std::string, int> connectionIds; ///< connection id -> cv link index
    std::set<std::string> sampleSlotIds;

    const CompiledNode* findNode (const std::string& id) const
    {
        const auto it = nodeIndex.find (id);
        return it == nodeIndex.end() ? nullptr : &graph.nodes[(size_t) it->second];
    }
};

struct ResolvedSource
{
    SourceRef ref;
    bool audio = false; ///< false for cv sources
};

/** A connection's `from`: fixed sources by name, else a node output of the connection's own
    section (or of the mod section after "mod:"); throws LoadError at location. */
ResolvedSource resolveSource (const CompileContext& context, const std::string& text, const std::string& section, const std::string& location);

/** A section's `output`: an audio output of one of its nodes, or, where sources are allowed,
    "input" (effects) or "voices" (instruments); throws LoadError at "graph.<sec>.output". */
SourceRef resolveSectionOutput (const CompileContext& context, const std::string& text, const std::string& section, bool sourcesAllowed);

/** "<node>.<port>" split at the first dot (the port may hold more dots); throws LoadError. */
std::pair<std::string, std::string> parsePortRef (const std::string& text, const std::string& location);

/** The plain value of a node parameter given in a package; throws LoadError. */
double checkParamValue (const ParamDef& def, const ParamValue& value, const std::set<std::string>& sampleSlotIds, const std::string& location);

/** Fills graph.bindings from the document's bindings; throws LoadError. */
void compileBindings (CompileContext& context);

using Adjacency = std::map<int, std::set<int>>;

/** True when `to` can be reached from `from` (a node reaches itself). */
bool reachable (const Adjacency& adjacency, int from, int to);

/** Arrival time of a source: a node's arrival, the voice latency for the voice sum, else 0. */
int latencyOf (const SourceRef& source, const std::vector<int>& arrival, int voiceLatency);
} // namespace zb
