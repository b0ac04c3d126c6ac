/*
 * Connects manifest parameters to the node params and connection amounts they drive. Each target
 * text is resolved to a slot, its value map is checked against the types at both ends, and the
 * result is stored under the parameter's index. The first problem ends the compilation with a
 * LoadError that names the binding. The nodes and cv links must already be in the context, because
 * the slots are read from them.
 */
#include "graph/CompileContext.h"
#include "package/LoadError.h"

namespace zb
{
namespace
{
    // A null def stands for a connection's amount, which has no ParamDef and counts as a plain
    // number.
    bool isNumericTarget (const ParamDef* def)
    {
        return def == nullptr || def->type == ParamType::Float || def->type == ParamType::Int;
    }

    bool isNumericParameter (const Parameter& p)
    {
        return p.type == Parameter::typeFloat || p.type == Parameter::typeInt;
    }

    bool hasOption (const std::vector<std::string>& options, const std::string& value)
    {
        for (const auto& o : options)
            if (o == value)
                return true;
        return false;
    }

    // Requires a table entry for every value the parameter can take, so a lookup cannot miss
    // later: "false" and "true" for a bool, each option for an enum. Each entry must also be valid
    // for the target.
    void checkEnumTable (CompileContext& context, const Parameter& p, const ParamDef* def, const ValueMap& map, const std::string& T)
    {
        std::vector<std::string> keys;
        if (p.type == Parameter::typeBool)
            keys = { "false", "true" };
        else if (p.type == Parameter::typeEnum)
            keys = p.optionValues;
        else
            throw LoadError (T, "map.curve \"enum\" needs an enum or bool parameter");

        for (const auto& key : keys)
        {
            const auto it = map.table.find (key);
            if (it == map.table.end())
                throw LoadError (T, "map.table has no entry for '" + key + "'");
            const auto L = T + " table." + key;
            // Called only for its exception; the converted value is not kept here.
            if (def != nullptr)
                checkParamValue (*def, it->second, context.sampleSlotIds, L);
            else if (it->second.kind != ParamValue::number)
                throw LoadError (L, "must be a number");
        }
    }

    // No map: the parameter must fit the target as it is; an enum passes its option texts.
    void checkPlainBinding (const Parameter& p, const ParamDef* def, ValueMap& map, const std::string& T)
    {
        if (p.type == Parameter::typeEnum)
        {
            if (def == nullptr || def->type != ParamType::Enum)
                throw LoadError (T, "an enum parameter needs map.curve \"enum\" unless the target is an enum");
            for (const auto& value : p.optionValues)
                if (! hasOption (def->options, value))
                    throw LoadError (T, "option '" + value + "' is not valid for the target");
            // Turns the missing map into a table that maps each option to itself, such as "saw" to
            // "saw". After this, a plain enum binding looks the same as one with a written table.
            map.curve = ValueMap::enumTable;
            for (const auto& value : p.optionValues)
            {
                ParamValue text;
                text.kind = ParamValue::string;
                text.str = value;
                map.table[value] = text;
            }
        }
        else if (p.type == Parameter::typeBool)
        {
            if (def == nullptr || def->type != ParamType::Bool)
                throw LoadError (T, "a bool parameter needs a map unless the target is bool");
        }
        else if (! isNumericTarget (def))
        {
            throw LoadError (T, "a numeric parameter cannot drive this target without a map");
        }
    }
} // namespace

// Run this after nodes and connections are compiled, since it looks both up by id. It replaces
// whatever graph.bindings held before.
void compileBindings (CompileContext& context)
{
    const auto& manifest = context.plugin.manifest;
    auto& graph = context.graph;
    // One list per manifest parameter, in manifest order, so the parameter index finds its targets
    // directly.
    graph.bindings.assign (manifest.parameters.size(), {});

    // Spans all binding documents, so a target can have only one source. If cutoff and then
    // release name "filt.cutoff", the second fails with "filt.cutoff is already bound to
    // 'cutoff'".
    std::map<std::string, std::string> bound; // target text as written -> first parameter id

    const auto& bindingDocs = context.plugin.graph.bindings;
    for (size_t k = 0; k < bindingDocs.size(); ++k)
    {
        const auto& binding = bindingDocs[k];
        const auto B = "graph.bindings[" + std::to_string (k) + "] (" + binding.param + ")";
        const int paramIndex = manifest.findParameter (binding.param);
        if (paramIndex < 0)
            throw LoadError (B, "'" + binding.param + "' is not a manifest parameter");
        const auto& p = manifest.parameters[(size_t) paramIndex];

        for (const auto& targetSpec : binding.targets)
        {
            const auto& text = targetSpec.target;
            const auto T = B + " -> " + text;

            const auto earlier = bound.find (text);
            if (earlier != bound.end())
                throw LoadError (B, text + " is already bound to '" + earlier->second + "'");
            bound.emplace (text, binding.param);

            const auto [nodePart, port] = parsePortRef (text, T);

            BindingTarget target;
            // Connection ids are looked up first, so a connection hides a node with the same id.
            const auto connection = context.connectionIds.find (nodePart);
            if (connection != context.connectionIds.end())
            {
                if (port != "amount")
                    throw LoadError (T, "connection '" + nodePart + "' only exposes 'amount'");
                // No ParamDef is set on this path, and the checks below then treat the target as a
                // number.
                target.slot = graph.cvLinks[(size_t) connection->second].amountSlot;
            }
            else
            {
                const auto* node = context.findNode (nodePart);
                if (node == nullptr)
                    throw LoadError (T, "'" + nodePart + "' is not a node or a connection id");
                const int index = node->def->paramIndex (port);
                if (index < 0)
                    throw LoadError (T, node->type + " has no param '" + port + "'");
                const auto& def = node->def->params[(size_t) index];
                if (def.access == ParamAccess::Static || def.type == ParamType::Sample)
                    throw LoadError (T, node->type + "." + port + " is static and cannot be bound");
                target.slot = node->slots[(size_t) index];
                // Points into the node type's own params, so these must outlive the compiled
                // graph.
                target.target = &def;
            }

            // A copy, because checkPlainBinding may rewrite the map while the parsed document
            // stays as it was.
            target.map = targetSpec.map;
            switch (target.map.curve)
            {
                case ValueMap::enumTable:
                    checkEnumTable (context, p, target.target, target.map, T);
                    break;
                case ValueMap::none:
                    checkPlainBinding (p, target.target, target.map, T);
                    break;
                // The remaining curves calculate with numbers, so both the parameter and the
                // target must be float or int.
                default:
                    if (! isNumericParameter (p))
                        throw LoadError (T, "this map curve needs a numeric parameter");
                    if (! isNumericTarget (target.target))
                        throw LoadError (T, "this map curve needs a numeric target");
                    break;
            }

            // Appends, so a parameter named in several binding documents collects the targets of
            // all of them.
            graph.bindings[(size_t) paramIndex].push_back (std::move (target));
        }
    }

    // Has to wait until all documents are read, since the last one may still bind a parameter. A
    // binding with an empty target list does not count.
    for (size_t i = 0; i < manifest.parameters.size(); ++i)
        if (graph.bindings[i].empty())
            throw LoadError ("manifest.parameters." + manifest.parameters[i].id, "has no binding in dsp/graph.json");
}
} // namespace zb
