/*
 * Compiles fixture packages and builds the JSON pieces that the graph tests put into them. A test
 * edits a package with node, wire and cv, then either compiles it and looks up nodes by id, or
 * asks for the failure text.
 */
#pragma once

#include "../package/Fixtures.h"

#include "graph/CompiledGraph.h"
#include "package/ParsedPlugin.h"

namespace zbtest
{
inline zb::CompiledGraph compile (const Package& p, double rate = 48000.0)
{
    const auto plugin = zb::parsePlugin (p.files());
    return zb::compileGraph (plugin, rate);
}

// The compiled graph is dropped, as the caller wants only the text of the failure.
inline std::string compileFailure (const Package& p, double rate = 48000.0)
{
    return failureOf ([&]
                      { compile (p, rate); });
}

inline Json node (const std::string& id, const std::string& type, const Json& params = Json())
{
    Json n { { "id", id }, { "type", type } };
    if (! params.is_null())
        n["params"] = params;
    return n;
}

inline Json wire (const std::string& from, const std::string& to)
{
    return { { "from", from }, { "to", to } };
}

inline Json cv (const std::string& from, const std::string& to, double amount, const std::string& id = "")
{
    Json c { { "from", from }, { "to", to }, { "amount", amount } };
    // An empty id leaves the key out, which makes an unnamed connection.
    if (! id.empty())
        c["id"] = id;
    return c;
}

inline int indexOf (const zb::CompiledGraph& g, const std::string& id)
{
    for (size_t i = 0; i < g.nodes.size(); ++i)
        if (g.nodes[i].id == id)
            return (int) i;
    // Callers that index with the result must know the id exists.
    return -1;
}

inline std::vector<std::string> idsOf (const zb::CompiledGraph& g, const std::vector<int>& order)
{
    std::vector<std::string> ids;
    for (int n : order)
        ids.push_back (g.nodes[(size_t) n].id);
    return ids;
}
} // namespace zbtest
