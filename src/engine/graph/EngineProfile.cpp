/*
 * Turns the node reference JSON into lookup records for node types, their ports and parameters,
 * and the signal sources. parseEngineProfile walks the document once and passes ports and
 * parameters to small helpers that map their texts to enums and numbers. The order in which ports
 * and parameters are written becomes their index, and the index functions of NodeDef search in
 * that same order. engineProfile keeps one parsed copy for the process, and compiled graphs hold
 * pointers into it.
 */
#include "graph/EngineProfile.h"

#include <nlohmann/json.hpp>

namespace zb
{
using Json = nlohmann::ordered_json;

namespace
{
    // Both keys are optional: a missing kind reads as an empty string and gives an audio port, a
    // missing polarity leaves both flags false.
    PortDef parsePort (const std::string& name, const Json& port)
    {
        PortDef p;
        p.name = name;
        p.isCv = port.value ("kind", std::string()) == "cv";
        const auto polarity = port.value ("polarity", std::string());
        p.bipolar = polarity == "bipolar";
        // rfind with position 0 can match only at the start of the text, so this is a prefix test.
        p.polarityFromParam = polarity.rfind ("param:", 0) == 0;
        return p;
    }

    ParamType typeFromText (const std::string& t)
    {
        if (t == "float")
            return ParamType::Float;
        if (t == "int")
            return ParamType::Int;
        if (t == "bool")
            return ParamType::Bool;
        if (t == "enum")
            return ParamType::Enum;
        return ParamType::Sample;
    }

    // The Bind fallback has an effect later: a non-sample parameter with it gets a value slot, but
    // the compiler refuses it as a cv target.
    ParamAccess accessFromText (const std::string& a)
    {
        if (a == "static")
            return ParamAccess::Static;
        if (a == "cv")
            return ParamAccess::Cv;
        return ParamAccess::Bind;
    }

    // The match is exact and case-sensitive: "dB" gives DB, while "db" gives None.
    CvUnit cvUnitFromText (const std::string& u)
    {
        static const std::pair<const char*, CvUnit> units[] = {
            { "oct", CvUnit::Oct }, { "st", CvUnit::St }, { "ct", CvUnit::Ct }, { "dB", CvUnit::DB }, { "ms", CvUnit::Ms }, { "%", CvUnit::Percent }, { "linear", CvUnit::Linear }
        };
        for (const auto& [text, unit] : units)
            if (u == text)
                return unit;
        return CvUnit::None;
    }

    // Keys read with at() are required and throw when absent. unit, cvUnit and rate may be left
    // out and then keep the defaults of ParamDef.
    ParamDef parseParam (const std::string& name, const Json& p)
    {
        ParamDef d;
        d.name = name;
        d.type = typeFromText (p.at ("type").get<std::string>());
        d.access = accessFromText (p.at ("access").get<std::string>());
        if (p.contains ("unit"))
            d.unit = p.at ("unit").get<std::string>();
        if (p.contains ("cvUnit"))
            d.cvUnit = cvUnitFromText (p.at ("cvUnit").get<std::string>());
        if (p.contains ("rate"))
            d.audioRate = p.at ("rate").get<std::string>() == "a";

        switch (d.type)
        {
            case ParamType::Float:
            case ParamType::Int:
                d.min = p.at ("min").get<double>();
                d.max = p.at ("max").get<double>();
                d.def = p.at ("default").get<double>();
                break;
            case ParamType::Bool:
                d.min = 0.0;
                d.max = 1.0;
                d.def = p.at ("default").get<bool>() ? 1.0 : 0.0;
                break;
            case ParamType::Enum:
            {
                d.options = p.at ("options").get<std::vector<std::string>>();
                d.defaultText = p.at ("default").get<std::string>();
                d.min = 0.0;
                // Enum values are option indexes, so three options give the range 0..2.
                d.max = (double) d.options.size() - 1.0;
                d.def = 0.0;
                // With options a, b, c and the default "b", def becomes 1. A default text that
                // matches no option leaves def at 0.
                for (size_t i = 0; i < d.options.size(); ++i)
                    if (d.options[i] == d.defaultText)
                    {
                        d.def = (double) i;
                        break;
                    }
                break;
            }
            case ParamType::Sample:
                break;
        }
        return d;
    }
} // namespace

bool NodeDef::allowedIn (const std::string& section) const
{
    for (const auto& s : sections)
        if (s == section)
            return true;
    return false;
}

namespace
{
    // Works for ports and parameters alike, since it needs only a name member. The first match
    // wins, and its position is the index that links and value arrays use.
    template <typename List>
    int indexByName (const List& list, const std::string& name)
    {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].name == name)
                return (int) i;
        return -1;
    }
} // namespace

int NodeDef::inputIndex (const std::string& port) const { return indexByName (inputs, port); }
int NodeDef::outputIndex (const std::string& port) const { return indexByName (outputs, port); }
int NodeDef::paramIndex (const std::string& param) const { return indexByName (params, param); }

// std::map does not move its elements, so the pointer stays good for as long as the profile lives.
// Compiled nodes rely on this.
const NodeDef* EngineProfile::findNode (const std::string& type) const
{
    const auto it = nodes.find (type);
    return it == nodes.end() ? nullptr : &it->second;
}

EngineProfile parseEngineProfile (std::string_view referenceText)
{
    const auto doc = Json::parse (referenceText.begin(), referenceText.end());

    EngineProfile profile;
    profile.name = doc.at ("profile").get<std::string>();

    // ordered_json keeps keys as written. The library's default type would sort them by name,
    // which would change port and parameter indexes and with them the value slot numbers.
    for (const auto& [type, node] : doc.at ("nodes").items())
    {
        NodeDef def;
        def.type = type;
        def.sections = node.at ("sections").get<std::vector<std::string>>();
        if (node.contains ("inputs"))
            for (const auto& [name, port] : node.at ("inputs").items())
                def.inputs.push_back (parsePort (name, port));
        if (node.contains ("outputs"))
            for (const auto& [name, port] : node.at ("outputs").items())
                def.outputs.push_back (parsePort (name, port));
        if (node.contains ("params"))
            for (const auto& [name, param] : node.at ("params").items())
                def.params.push_back (parseParam (name, param));
        profile.nodes.emplace (type, std::move (def));
    }

    // The sections are flattened into one map keyed by source name, and each record remembers the
    // section it was listed under.
    for (const auto& [section, list] : doc.at ("sources").items())
        for (const auto& [name, source] : list.items())
        {
            SourceDef s;
            s.name = name;
            s.isCv = source.value ("kind", std::string()) == "cv";
            s.section = section;
            s.bipolar = source.value ("polarity", std::string()) == "bipolar";
            profile.sources.emplace (name, std::move (s)); // a name listed twice keeps the first
        }

    const auto& reserved = doc.at ("reserved");
    profile.reservedGraphKeys = reserved.at ("graphKeys").get<std::vector<std::string>>();
    profile.reservedNodeTypes = reserved.at ("nodeTypes").get<std::vector<std::string>>();
    return profile;
}

// If parsing throws, the static stays uninitialised and the next call tries again.
const EngineProfile& engineProfile()
{
    // Function-local static: exactly one thread builds it, the others wait.
    static const EngineProfile profile = parseEngineProfile (nodeReferenceText());
    return profile;
}
} // namespace zb
