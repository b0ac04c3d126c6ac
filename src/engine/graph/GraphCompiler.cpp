/*
 * Compiles a parsed graph document into the index-based form the runtime uses at one sample rate,
 * and rejects an invalid document with a LoadError that names the place. compileGraph runs the
 * passes in a fixed order over one shared context: nodes, connections, feedback, the delay rule,
 * the run order of the sections, outputs, latency and bindings. Later passes rely on what earlier
 * ones left there, such as node indexes, value slots and feedback flags. The edges returned by the
 * connection pass serve only the cycle checks and the ordering and do not enter the result.
 */
#include "graph/CompileContext.h"
#include "nodes/NodeRegistry.h"
#include "package/LoadError.h"
#include "runtime/SmoothedValue.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zb
{
namespace
{
    // These ids would clash with fixed source names or section names. For example, the output
    // "pitch" of a node called "note" could not be reached, because resolveSource tests for
    // note.pitch before it looks at nodes.
    const char* const reservedNodeIds[] = { "note", "bend", "modwheel", "pressure", "cc", "input", "voices", "mod", "voice", "main" };
    // compileGraph reads this by position: 0 fills modOrder, 1 voiceOrder and 2 mainOrder.
    const char* const sectionOrder[] = { "mod", "voice", "main" };

    // A dependency between two nodes of one section, by node index. audioLink points into
    // graph.audioLinks so that findFeedback can mark the link, and stays -1 for cv. location keeps
    // the error text's place for checks that run after the connection loop.
    struct Edge
    {
        int from = -1;
        int to = -1;
        bool audio = false;
        int audioLink = -1;
        std::string location;
    };

    bool isReservedNodeId (const std::string& id)
    {
        for (const char* r : reservedNodeIds)
            if (id == r)
                return true;
        return false;
    }

    // "%f" prints six decimals, so a bound of 20 appears as 20.000000.
    std::string formatBound (double v)
    {
        char text[64];
        std::snprintf (text, sizeof (text), "%f", v);
        return text;
    }

    /** Asks a fresh node of the type for its latency at the rate; the node is then discarded. */
    int probeLatency (const CompiledNode& compiled, double sampleRate, const std::string& location)
    {
        // The profile and the set of implementations are separate, so a type can pass the profile
        // lookup and still have no node to create.
        auto node = createNode (compiled.type);
        if (node == nullptr)
            throw LoadError (location, "this engine has no implementation of " + compiled.type);

        const auto& def = *compiled.def;
        // Sized once and not grown afterwards, because the node's params keep pointers to these
        // elements. They have to live until latency() has returned.
        std::vector<SmoothedValue> constants (def.params.size());
        node->def = compiled.def;
        node->id = compiled.id;
        node->values = compiled.values;
        node->params.resize (def.params.size());
        node->inputs.resize (def.inputs.size());
        node->outputs.resize (def.outputs.size());
        for (size_t i = 0; i < def.params.size(); ++i)
        {
            auto& c = constants[i];
            // Equal start, end and target describe a parameter at rest on its compiled value.
            c.start = c.end = c.target = compiled.values[i];
            c.stepped = def.params[i].type != ParamType::Float;
            node->params[i].def = &def.params[i];
            node->params[i].smoothed = &c;
            node->params[i].value = (float) compiled.values[i];
        }
        // Values and rate are set before the question is asked, so a latency that depends on
        // either of them comes out right for this graph.
        node->prepare (sampleRate);
        return node->latency();
    }

    // Checks each node and appends it in document order. Its position in graph.nodes is the node
    // index that links, orders and arrival times use, so nodes must not be reordered later.
    void compileNodes (CompileContext& context, double sampleRate)
    {
        const auto& profile = engineProfile();
        auto& graph = context.graph;

        for (const auto& nodeDoc : context.plugin.graph.nodes)
        {
            const auto L = "graph." + nodeDoc.section + "." + nodeDoc.id;

            // nodeIndex covers all sections, so an id must be unique in the whole graph and not
            // just in its own section.
            if (context.nodeIndex.count (nodeDoc.id) != 0)
                throw LoadError (L, "node id is used twice");
            if (isReservedNodeId (nodeDoc.id))
                throw LoadError (L, "node id is reserved");

            const auto* def = profile.findNode (nodeDoc.type);
            if (def == nullptr)
            {
                // Comparing only the part before '@' catches every version of a reserved type:
                // "x@2" is tested as "x". Without an '@', find returns npos and substr keeps the
                // whole text.
                const auto base = nodeDoc.type.substr (0, nodeDoc.type.find ('@'));
                for (const auto& reserved : profile.reservedNodeTypes)
                    if (base == reserved)
                        throw LoadError (L, "'" + nodeDoc.type + "' is reserved for a later engine");
                throw LoadError (L, "unknown node type '" + nodeDoc.type + "'");
            }
            if (! def->allowedIn (nodeDoc.section))
                throw LoadError (L, nodeDoc.type + " is not allowed in the " + nodeDoc.section + " section");

            CompiledNode node;
            node.id = nodeDoc.id;
            node.type = nodeDoc.type;
            node.section = nodeDoc.section;
            node.def = def;
            // Every parameter starts from its default, and the document then overwrites those it
            // names. The array is therefore complete even for a node without params.
            node.values.resize (def->params.size());
            for (size_t i = 0; i < def->params.size(); ++i)
                node.values[i] = def->params[i].def;

            // Needed for sample parameters: their stored value is 0 whether or not the document
            // gave one, so the value cannot tell the two cases apart.
            std::vector<bool> given (def->params.size(), false);
            for (const auto& [name, value] : nodeDoc.params)
            {
                const auto P = L + ".params." + name;
                const int index = def->paramIndex (name);
                if (index < 0)
                    throw LoadError (P, nodeDoc.type + " has no param '" + name + "'");
                const auto& paramDef = def->params[(size_t) index];
                node.values[(size_t) index] = checkParamValue (paramDef, value, context.sampleSlotIds, P);
                given[(size_t) index] = true;
                if (paramDef.type == ParamType::Sample)
                    node.sampleSlot = context.plugin.manifest.findSampleSlot (value.str);
            }

            for (size_t i = 0; i < def->params.size(); ++i)
                if (def->params[i].type == ParamType::Sample && ! given[i])
                    throw LoadError (L, "'" + def->params[i].name + "' (sample slot) is required");

            // Static and sample parameters keep -1; the rest take the next free slot. If five
            // slots are taken and the parameters are static, float and enum, the slots become -1,
            // 5, 6.
            node.slots.assign (def->params.size(), -1);
            for (size_t i = 0; i < def->params.size(); ++i)
            {
                const auto& p = def->params[i];
                if (p.access == ParamAccess::Static || p.type == ParamType::Sample)
                    continue;
                node.slots[i] = (int) graph.valueInit.size();
                // valueInit and valueStepped must grow together, because one slot number indexes
                // both.
                graph.valueInit.push_back (node.values[i]);
                graph.valueStepped.push_back (p.type != ParamType::Float);
            }

            // Comes after the values are filled in, since the probe copies them, and before the
            // node is moved into the graph.
            node.latency = probeLatency (node, sampleRate, L);

            // The size before push_back is the index the node is about to get.
            context.nodeIndex.emplace (nodeDoc.id, (int) graph.nodes.size());
            graph.nodes.push_back (std::move (node));
        }

        // Exactly 192 nodes and exactly 256 connections are still accepted.
        if (graph.nodes.size() > 192)
            throw LoadError ("graph", "too many nodes");
        if (context.plugin.graph.connections.size() > 256)
            throw LoadError ("graph", "more than 256 connections");
    }

    // Turns each connection into an audio or cv link and collects the edges inside sections. All
    // nodes must be compiled first, because both ends are looked up by id and stored as indexes.
    std::vector<Edge> compileConnections (CompileContext& context)
    {
        auto& graph = context.graph;
        std::vector<Edge> edges;
        std::map<std::string, int> perSection;

        for (const auto& c : context.plugin.graph.connections)
        {
            // Counts per section, so the location matches the position in that section's own list:
            // the third connection of main is graph.main.connections[2], whatever other sections
            // hold.
            const int i = perSection[c.section]++;
            auto L = "graph." + c.section + ".connections[" + std::to_string (i) + "]";
            if (! c.id.empty())
                L += " (" + c.id + ")";

            const auto source = resolveSource (context, c.from, c.section, L);

            const auto [nodeId, port] = parsePortRef (c.to, L);
            const auto target = context.nodeIndex.find (nodeId);
            if (target == context.nodeIndex.end())
                throw LoadError (L, "unknown node '" + nodeId + "'");
            const auto& node = graph.nodes[(size_t) target->second];
            // Only the target is tied to the connection's section here. The source may come from
            // mod, which resolveSource decides.
            if (node.section != c.section)
                throw LoadError (L, "'" + nodeId + "' is in the " + node.section + " section; connections stay inside one section");

            int audioLink = -1;
            // The source decides how the target port is read: an audio source looks for an input
            // of that name, a cv source for a parameter.
            if (source.audio)
            {
                const int input = node.def->inputIndex (port);
                if (input < 0)
                    throw LoadError (L, node.type + " has no audio input '" + port + "'");
                if (c.hasAmount)
                    throw LoadError (L, "audio connections take no amount");
                AudioLink link;
                link.source = source.ref;
                link.targetNode = target->second;
                link.targetInput = input;
                // Taken before push_back, so it is the index of the new link and can be stored in
                // the edge.
                audioLink = (int) graph.audioLinks.size();
                graph.audioLinks.push_back (link);
            }
            else
            {
                const int param = node.def->paramIndex (port);
                if (param < 0)
                    throw LoadError (L, node.type + " has no param '" + port + "'");
                if (node.def->params[(size_t) param].access != ParamAccess::Cv)
                    throw LoadError (L, node.type + "." + port + " cannot be modulated");
                if (! c.hasAmount)
                    throw LoadError (L, "cv connections need an amount");
                CvLink link;
                link.source = source.ref;
                link.targetNode = target->second;
                link.targetParam = param;
                // Amounts share the slot numbering with parameters and follow them, because all
                // nodes are done by now. The amount is not stepped.
                link.amountSlot = (int) graph.valueInit.size();
                graph.valueInit.push_back (c.amount);
                graph.valueStepped.push_back (false);
                graph.cvLinks.push_back (link);
                if (source.ref.kind == SourceRef::midiCc)
                    graph.ccList.push_back (source.ref.cc);
            }

            // The kind is tested first because other sources have node -1, which must not index
            // nodes. A source from mod feeding another section gives no edge, as it does not
            // affect the order within the target's section.
            if (source.ref.kind == SourceRef::nodeOutput && graph.nodes[(size_t) source.ref.node].section == c.section)
                edges.push_back ({ source.ref.node, target->second, source.audio, audioLink, L });

            if (! c.id.empty())
            {
                if (context.nodeIndex.count (c.id) != 0 || context.connectionIds.count (c.id) != 0)
                    throw LoadError (L, "connection id '" + c.id + "' is not unique among nodes and connections");
                if (source.audio)
                    throw LoadError (L, "only cv connections may have an id (their amount is bindable)");
                // The cv link pushed above is the last one, so its index is the size minus one.
                // Audio connections have already thrown.
                context.connectionIds.emplace (c.id, (int) graph.cvLinks.size() - 1);
            }
        }

        // unique drops only neighbouring repeats, so the list has to be sorted first: 74, 1, 74
        // becomes 1, 74.
        std::sort (graph.ccList.begin(), graph.ccList.end());
        graph.ccList.erase (std::unique (graph.ccList.begin(), graph.ccList.end()), graph.ccList.end());
        return edges;
    }

    /** Links that close a cycle (in connection order) become feedback; a cv link may not. */
    Adjacency findFeedback (CompileContext& context, const std::vector<Edge>& edges)
    {
        Adjacency adjacency;
        for (const auto& e : edges)
        {
            // Adding from -> to closes a cycle when to already leads back to from. With a -> b and
            // b -> c accepted, c -> a is the link that becomes feedback; writing the connections
            // in another order would mark another one.
            if (e.from == e.to || reachable (adjacency, e.to, e.from))
            {
                if (! e.audio)
                    throw LoadError (e.location, "a cv connection cannot close a cycle; only audio feedback through a delay@1 is allowed");
                context.graph.audioLinks[(size_t) e.audioLink].feedback = true;
                // The closing edge is left out of the adjacency, which therefore stays free of
                // cycles and can be ordered.
                continue;
            }
            adjacency[e.from].insert (e.to);
        }
        return adjacency;
    }

    // Drops every edge that touches a delay@1 and looks for a cycle in what remains. a -> delay ->
    // a loses both edges and passes, while a -> b -> a keeps both and is refused. It takes all
    // edges, feedback ones included, since those are the ones that close the cycles.
    void checkDelayRule (const CompileContext& context, const std::vector<Edge>& edges)
    {
        const auto isDelay = [&] (int n)
        { return context.graph.nodes[(size_t) n].type == "delay@1"; };

        Adjacency withoutDelays;
        std::vector<const Edge*> kept;
        for (const auto& e : edges)
            if (! isDelay (e.from) && ! isDelay (e.to))
            {
                withoutDelays[e.from].insert (e.to);
                kept.push_back (&e);
            }

        // An edge lies on a cycle exactly when its target leads back to its source. A node linked
        // to itself is caught too, because reachable returns true for equal ends.
        for (const auto* e : kept)
            if (reachable (withoutDelays, e->to, e->from))
                throw LoadError ("graph", "cycle without a delay@1 through " + context.graph.nodes[(size_t) e->from].id + " -> " + context.graph.nodes[(size_t) e->to].id);
    }

    /** Kahn's algorithm; among ready nodes the one written first runs first. */
    std::vector<int> orderSection (const CompileContext& context, const Adjacency& adjacency, const std::string& sec)
    {
        const auto& nodes = context.graph.nodes;
        std::vector<int> members;
        for (size_t n = 0; n < nodes.size(); ++n)
            if (nodes[n].section == sec)
                members.push_back ((int) n);

        // Holds only nodes of this section, so the count tests below skip edges that belong to the
        // others.
        std::map<int, int> inDegree;
        for (int n : members)
            inDegree[n] = 0;
        for (const auto& [from, targets] : adjacency)
            for (int to : targets)
                if (inDegree.count (to) != 0)
                    ++inDegree[to];

        std::vector<int> order;
        std::vector<bool> placed (nodes.size(), false);
        while (order.size() < members.size())
        {
            int next = -1;
            // The scan restarts at the first member each time, which gives the order its fixed
            // tie-break. With nodes 0, 1, 2 and the edge 2 -> 0, the result is 1, 2, 0.
            for (int n : members)
                if (! placed[(size_t) n] && inDegree[n] == 0)
                {
                    next = n;
                    break;
                }

            if (next < 0)
            {
                std::string ids;
                for (int n : members)
                    if (! placed[(size_t) n])
                        ids += (ids.empty() ? "" : ", ") + nodes[(size_t) n].id;
                throw LoadError ("graph", "cycle without a delay@1 among: " + ids);
            }

            placed[(size_t) next] = true;
            order.push_back (next);
            // A node without outgoing edges may have no entry, and the map is const, so find is
            // used rather than operator[].
            const auto it = adjacency.find (next);
            if (it != adjacency.end())
                for (int to : it->second)
                    if (inDegree.count (to) != 0)
                        --inDegree[to];
        }
        return order;
    }

    // Without a voice section, voiceOutput and ampEnv keep their -1 defaults. The main output may
    // name a source directly, as in an effect that passes its input through; the voice output must
    // be a node.
    void compileOutputs (CompileContext& context)
    {
        auto& graph = context.graph;
        const auto& doc = context.plugin.graph;

        if (doc.hasVoice)
        {
            graph.voiceOutput = resolveSectionOutput (context, doc.voiceOutput, "voice", false);
            const auto* env = context.findNode (doc.voiceConfig.ampEnv);
            if (env == nullptr || env->section != "voice" || env->type != "adsr@1")
                throw LoadError ("graph.voice.config.ampEnv", "'" + doc.voiceConfig.ampEnv + "' must be an adsr@1 node in the voice section");
            graph.ampEnv = context.nodeIndex.at (doc.voiceConfig.ampEnv);
        }
        graph.mainOutput = resolveSectionOutput (context, doc.mainOutput, "main", true);
    }

    /** Arrival times along the voice and main orders; links are delayed so inputs line up. */
    void compileLatency (CompileContext& context)
    {
        auto& graph = context.graph;
        // Per node: samples by which its output lags, counting its own latency. Sources outside
        // the graph, such as notes and the host input, count as 0.
        std::vector<int> arrival (graph.nodes.size(), 0);
        int voiceLatency = 0;

        const auto run = [&] (const std::vector<int>& order)
        {
            for (int n : order)
            {
                // b is the latest arrival among the inputs. With inputs arriving at 64 and 0, b is
                // 64 and the links get compensations of 0 and 64; a node latency of 10 then gives
                // an arrival of 74. Feedback links are skipped, since their source runs later and
                // has no arrival time yet.
                int b = 0;
                for (const auto& link : graph.audioLinks)
                    if (link.targetNode == n && ! link.feedback)
                        b = std::max (b, latencyOf (link.source, arrival, voiceLatency));
                arrival[(size_t) n] = b + graph.nodes[(size_t) n].latency;
                for (auto& link : graph.audioLinks)
                    if (link.targetNode == n && ! link.feedback)
                        link.compensation = b - latencyOf (link.source, arrival, voiceLatency);
            }
        };

        // The voice section has to come first: a main node fed by "voices" reads voiceLatency,
        // which is known only once the voice output's arrival is.
        run (graph.voiceOrder);
        if (context.plugin.graph.hasVoice && graph.voiceOutput.node >= 0)
            voiceLatency = arrival[(size_t) graph.voiceOutput.node];
        run (graph.mainOrder);
        // The plugin's total latency is the arrival at the main output. Main nodes that do not
        // lead there do not add to it.
        graph.latency = latencyOf (graph.mainOutput, arrival, voiceLatency);
    }
} // namespace

// Checks one document value against its definition and converts it to the double kept in
// CompiledNode::values. A wrong kind throws; there is no conversion between numbers, booleans and
// texts.
double checkParamValue (const ParamDef& def, const ParamValue& value, const std::set<std::string>& sampleSlotIds, const std::string& L)
{
    switch (def.type)
    {
        case ParamType::Float:
        case ParamType::Int:
            if (value.kind != ParamValue::number)
                throw LoadError (L, "must be a number");
            // Numbers arrive as doubles, so 3.0 passes as an integer and 3.5 is refused.
            if (def.type == ParamType::Int && std::floor (value.num) != value.num)
                throw LoadError (L, "must be an integer");
            // Both bounds are allowed values.
            if (value.num < def.min || value.num > def.max)
                throw LoadError (L, "is outside " + formatBound (def.min) + ".." + formatBound (def.max));
            return value.num;

        case ParamType::Bool:
            if (value.kind != ParamValue::boolean)
                throw LoadError (L, "must be true or false");
            return value.b ? 1.0 : 0.0;

        case ParamType::Enum:
            if (value.kind != ParamValue::string)
                throw LoadError (L, "must be one of the options");
            for (size_t i = 0; i < def.options.size(); ++i)
                if (def.options[i] == value.str)
                    return (double) i;
            throw LoadError (L, "'" + value.str + "' is not an option");

        case ParamType::Sample:
            if (value.kind != ParamValue::string || sampleSlotIds.count (value.str) == 0)
                throw LoadError (L, "is not a sample slot in the manifest");
            // The slot itself is kept in CompiledNode::sampleSlot; this 0 only fills the
            // parameter's place.
            return 0.0;
    }
    return 0.0;
}

// Depth-first search with its own stack. It returns true at once when from equals to, even without
// an edge, and both cycle checks depend on that for self-links.
bool reachable (const Adjacency& adjacency, int from, int to)
{
    std::vector<int> stack { from };
    std::set<int> visited;
    while (! stack.empty())
    {
        const int n = stack.back();
        stack.pop_back();
        if (n == to)
            return true;
        // Nodes already expanded are skipped. Without this the search would not end on a graph
        // with a cycle, and checkDelayRule can pass one.
        if (! visited.insert (n).second)
            continue;
        const auto it = adjacency.find (n);
        if (it != adjacency.end())
            for (int next : it->second)
                stack.push_back (next);
    }
    return false;
}

// For a node output the arrival must already be computed, so callers go through the nodes in run
// order. An unset output with node -1 gives 0 instead of indexing the array.
int latencyOf (const SourceRef& source, const std::vector<int>& arrival, int voiceLatency)
{
    if (source.kind == SourceRef::nodeOutput && source.node >= 0)
        return arrival[(size_t) source.node];
    if (source.kind == SourceRef::voices)
        return voiceLatency;
    return 0;
}

CompiledGraph compileGraph (const ParsedPlugin& plugin, double sampleRate)
{
    CompiledGraph graph;
    CompileContext context { plugin, graph, {}, {}, {} };
    // Collected before the nodes are compiled, because checkParamValue tests sample parameters
    // against this set.
    for (const auto& slot : plugin.manifest.samples)
        context.sampleSlotIds.insert (slot.id);

    // The section set must fit the plugin kind. Later passes build on it: "voices" is accepted
    // only for instruments, which are known from here on to have a voice section.
    const bool instrument = plugin.manifest.isInstrument;
    if (instrument && ! plugin.graph.hasVoice)
        throw LoadError ("graph", "an instrument needs a voice section");
    if (! instrument && plugin.graph.hasVoice)
        throw LoadError ("graph.voice", "an effect has no voice section");
    graph.isInstrument = instrument;
    graph.voiceConfig = plugin.graph.voiceConfig;

    // Nodes before connections also fixes the slot numbering: all parameters first, then the cv
    // amounts.
    compileNodes (context, sampleRate);
    const auto edges = compileConnections (context);
    const auto adjacency = findFeedback (context, edges);
    checkDelayRule (context, edges);

    // A section without nodes gives an empty order.
    graph.modOrder = orderSection (context, adjacency, sectionOrder[0]);
    graph.voiceOrder = orderSection (context, adjacency, sectionOrder[1]);
    graph.mainOrder = orderSection (context, adjacency, sectionOrder[2]);

    // Outputs come before latency, which reads voiceOutput and mainOutput. Bindings come last,
    // when parameters and amounts all have their slots.
    compileOutputs (context);
    compileLatency (context);
    compileBindings (context);
    return graph;
}
} // namespace zb
