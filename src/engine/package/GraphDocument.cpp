/*
 * Turns the JSON graph description into a GraphDocument, checking shape, limits and spelling as it
 * goes. parseGraphDocument checks the root keys, reads the sections through readSection in a fixed
 * order, then the bindings, whose value maps go through parseMap. The first problem found ends the
 * load with an exception, so no partial graph is returned. References between parts, such as
 * connection ends, outputs and binding targets, are stored as text here and not looked up.
 */
#include "package/GraphDocument.h"

#include "graph/EngineProfile.h"
#include "package/Identifiers.h"
#include "package/JsonReaders.h"
#include "package/LoadError.h"

#include <algorithm>

namespace zb
{
namespace
{
    // This order, not the file's, decides the order of nodes and connections in the result.
    const char* const sectionNames[] = { "mod", "voice", "main" };

    bool isTwoNumbers (const Json& parent, const char* key)
    {
        const auto it = parent.find (key);
        return it != parent.end() && it->is_array() && it->size() == 2 && (*it)[0].is_number() && (*it)[1].is_number();
    }

    void readVoiceConfig (const Json& section, VoiceConfig& config)
    {
        const std::string C = "graph.voice.config";
        const auto& c = requireKey (section, "config", "graph.voice");

        const auto& voices = requireKey (c, "voices", C);
        // Compared as a double before the conversion to int, so a huge integer is rejected instead
        // of wrapping into range. 8.0 fails too, since it is not an integer literal.
        if (! isJsonInteger (voices) || voices.get<double>() < 1.0 || voices.get<double>() > 16.0)
            throw LoadError (C + ".voices", "must be 1..16");
        config.voices = voices.get<int>();

        const auto mode = readString (c, "mode", C);
        if (mode == "poly")
            config.mode = 0;
        else if (mode == "mono")
            config.mode = 1;
        else if (mode == "legato")
            config.mode = 2;
        else
            throw LoadError (C + ".mode", "must be poly, mono or legato");

        // Numbers out of range are clamped here, not rejected: a glide of 9000 becomes 5000. A
        // missing glide is 0.
        config.glide = c.contains ("glide") ? std::clamp (readNumber (c, "glide", C), 0.0, 5000.0) : 0.0;
        // Any other string, even an unknown one, leaves this false, unlike mode above; a value
        // that is not a string throws.
        config.glideAlways = readOptString (c, "glideMode", C, "legato") == "always";
        config.bendRange = c.contains ("bendRange") ? std::clamp (readNumber (c, "bendRange", C), 0.0, 24.0) : 2.0;
        config.stealQuietest = readOptString (c, "steal", C, "oldest") == "quietest";
        config.ampEnv = readString (c, "ampEnv", C);
    }

    void readSection (const Json& section, const std::string& sec, GraphDocument& graph)
    {
        const std::string S = "graph." + sec;

        const auto& nodes = requireKey (section, "nodes", S);
        // The limit holds per section, and an empty array passes.
        if (! nodes.is_array() || nodes.size() > 64)
            throw LoadError (S + ".nodes", "must be an array of at most 64");

        for (const auto& node : nodes)
        {
            NodeSpec parsed;
            parsed.id = readString (node, "id", S + ".nodes");
            if (! isNodeId (parsed.id))
                throw LoadError (S + ".nodes." + parsed.id, "bad node id");
            parsed.type = readString (node, "type", S + ".nodes." + parsed.id);
            parsed.section = sec;
            if (node.contains ("params"))
            {
                const auto& params = node.at ("params");
                // A null params counts as absent, while any other value that is not an object
                // throws from expectObject.
                if (! params.is_null())
                {
                    expectObject (params, false);
                    for (const auto& [name, v] : params.items())
                        parsed.params.emplace_back (name, readScalar (v, S + "." + parsed.id + ".params." + name));
                }
            }
            graph.nodes.push_back (std::move (parsed));
        }

        if (section.contains ("connections"))
        {
            const auto& connections = section.at ("connections");
            const std::string C = S + ".connections";
            // An object is accepted as well as an array: its member values are read as connections
            // and its keys are ignored.
            if ((connections.is_array() || connections.is_object()) && connections.size() > 256)
                throw LoadError (C, "more than 256");
            forEachInSequence (connections, [&] (const Json& c)
                               {
                    ConnectionSpec parsed;
                    // An entry that is not an object gets the fallback here and is then rejected
                    // when from is read.
                    parsed.id = readOptString (c, "id", C, "");
                    parsed.from = readString (c, "from", C);
                    parsed.to = readString (c, "to", C);
                    parsed.section = sec;
                    if (c.is_object() && c.contains ("amount"))
                    {
                        // Kept apart from amount so that a written 0 can be told from no amount at
                        // all.
                        parsed.hasAmount = true;
                        parsed.amount = readNumber (c, "amount", C);
                    }
                    graph.connections.push_back (std::move (parsed)); });
        }

        // Voice and main must name an output, and voice must also carry a config. Neither is read
        // from mod.
        if (sec == "voice")
        {
            graph.voiceOutput = readString (section, "output", S);
            readVoiceConfig (section, graph.voiceConfig);
        }
        else if (sec == "main")
        {
            graph.mainOutput = readString (section, "output", S);
        }
    }
} // namespace

ValueMap parseMap (const Json& value, const std::string& M)
{
    ValueMap map;

    const auto& curveValue = requireKey (value, "curve", M);
    if (! curveValue.is_string())
        throw LoadError (M + ".curve", "must be a string");
    const auto curve = curveValue.get<std::string>();

    static const std::pair<const char*, int> curves[] = {
        { "linear", ValueMap::linear }, { "log", ValueMap::log }, { "exp", ValueMap::exp }, { "db", ValueMap::db }, { "step", ValueMap::step }, { "enum", ValueMap::enumTable }
    };
    // -1 marks no match, since 0 is already the value of none; the text "none" therefore counts as
    // an unknown curve.
    map.curve = -1;
    for (const auto& [text, c] : curves)
        if (curve == text)
            map.curve = c;
    if (map.curve < 0)
        throw LoadError (M, "unknown curve '" + curve + "'");

    // An enum map uses only its table, which may be empty, so it returns early and from and to
    // keep their defaults.
    if (map.curve == ValueMap::enumTable)
    {
        const auto table = value.find ("table");
        if (table == value.end() || ! table->is_object())
            throw LoadError (M, "table must be an object");
        for (const auto& [key, v] : table->items())
            map.table[key] = readScalar (v, M + ".table." + key);
        return map;
    }

    if (! isTwoNumbers (value, "from"))
        throw LoadError (M, "from must be [a, b]");
    if (! isTwoNumbers (value, "to"))
        throw LoadError (M, "to must be [a, b]");
    for (int i = 0; i < 2; ++i)
    {
        map.from[i] = value.at ("from").at ((size_t) i).get<double>();
        map.to[i] = value.at ("to").at ((size_t) i).get<double>();
    }

    // from may run downwards, but equal ends such as [5, 5] leave no span in which to place a
    // value.
    if (map.from[0] == map.from[1])
        throw LoadError (M, "from must span a range");
    // A logarithmic course can neither start at zero nor cross it.
    if (map.curve == ValueMap::log && ! (map.to[0] > 0.0 && map.to[1] > 0.0))
        throw LoadError (M, "a log map needs positive 'to' values");
    if (map.curve == ValueMap::step)
    {
        const auto steps = value.find ("steps");
        if (steps == value.end() || ! isJsonInteger (*steps) || steps->get<double>() < 2.0 || steps->get<double>() > 128.0)
            throw LoadError (M, "steps must be 2..128");
        map.steps = steps->get<int>();
    }
    return map;
}

GraphDocument parseGraphDocument (const Json& root)
{
    const std::string G = "graph";
    GraphDocument graph;

    if (readString (root, "format", G) != "zb-graph/1")
        throw LoadError (G + ".format", "not zb-graph/1");

    // Tested before the unknown keys, so a reserved name gets its own message and not the general
    // one.
    for (const auto& key : engineProfile().reservedGraphKeys)
        if (root.contains (key))
            throw LoadError (G + "." + key, "'" + key + "' is reserved for a later format version");

    for (const auto& [key, member] : root.items())
        if (key != "format" && key != "mod" && key != "voice" && key != "main" && key != "bindings")
            throw LoadError (G + "." + key, "unknown key");

    for (const char* sec : sectionNames)
    {
        if (! root.contains (sec))
            continue;
        if (std::string (sec) == "mod")
            graph.hasMod = true;
        else if (std::string (sec) == "voice")
            graph.hasVoice = true;
        readSection (root.at (sec), sec, graph);
    }

    // Tested after the sections are read, so an error inside mod or voice is reported first.
    if (! root.contains ("main"))
        throw LoadError (G, "missing 'main'");

    // The key must be present, but the array may be empty.
    const auto& bindings = requireKey (root, "bindings", G);
    if (! bindings.is_array() || bindings.size() > 128)
        throw LoadError (G + ".bindings", "must be an array of at most 128");

    for (const auto& b : bindings)
    {
        BindingSpec parsed;
        parsed.param = readString (b, "param", G + ".bindings");
        const auto B = G + ".bindings." + parsed.param;
        const auto& to = requireKey (b, "to", B);
        if (! to.is_array() || to.empty() || to.size() > 8)
            throw LoadError (B, "'to' must list 1..8 targets");
        for (const auto& t : to)
        {
            BindingTargetSpec target;
            target.target = readString (t, "target", B);
            // Without a map the target keeps the default curve, none.
            if (t.contains ("map"))
                target.map = parseMap (t.at ("map"), B + "." + target.target);
            parsed.targets.push_back (std::move (target));
        }
        graph.bindings.push_back (std::move (parsed));
    }
    return graph;
}
} // namespace zb
