/*
 * Checks that the node reference compiled into the engine equals its source file, that its layout
 * can be rebuilt from the parsed data, and that the profile and node registry agree with it. The
 * layout check parses the text, lets writeValue walk it recursively while a shared path records
 * the current position, and compares the result byte by byte. The profile cases read definitions
 * from the shared engine profile, or parse a small document to reach its fallbacks.
 */
#include "graph/EngineProfile.h"
#include "nodes/NodeRegistry.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

namespace
{
using Json = nlohmann::ordered_json;

std::string sourceFile (const std::string& relative)
{
    // The environment variable overrides the compiled-in source root. Binary mode keeps each CRLF
    // intact for the byte comparison. A file that cannot be opened yields an empty string, so the
    // comparison fails rather than the read.
    const char* root = std::getenv ("ZB_SOURCE_DIR");
    std::ifstream in (std::string (root != nullptr ? root : ZB_SOURCE_TREE) + "/" + relative, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

// Recurses because dump() without an indent puts no spaces after separators. A member such as
// {"min":0,"max":1} becomes {"min": 0, "max": 1}.
std::string inlineValue (const Json& v)
{
    // One-line members read like Python's json.dumps: ", " and ": " between items.
    if (v.is_object())
    {
        std::string s = "{";
        bool first = true;
        for (const auto& [k, item] : v.items())
        {
            // Dumping the key as a JSON string adds its quotes and any escapes.
            s += (first ? "" : ", ") + Json (k).dump() + ": " + inlineValue (item);
            first = false;
        }
        return s + "}";
    }
    if (v.is_array())
    {
        std::string s = "[";
        for (size_t i = 0; i < v.size(); ++i)
            s += (i == 0 ? "" : ", ") + inlineValue (v[i]);
        return s + "]";
    }
    return v.dump();
}

// The layout of the reference: two-space indents, CRLF, and these members on one line.
bool isOneLine (const std::vector<std::string>& path)
{
    // The path holds the keys from the root down to the value, so its length is the nesting depth.
    const auto depth = path.size();
    if (depth == 3 && path[0] == "sources")
        return true;
    if (depth == 3 && path[0] == "nodes" && path[2] != "params")
        return true;
    // The params object itself is at depth 3 and stays expanded, while each parameter in it gets
    // one line: nodes / osc@1 / params / wave has depth 4.
    return depth == 4 && path[0] == "nodes" && path[2] == "params";
}

void writeValue (const Json& v, std::vector<std::string>& path, int indent, std::string& out)
{
    // An empty object or array falls through to inlineValue and is written as {} or [], with no
    // line break inside.
    if (! isOneLine (path) && (v.is_object() || v.is_array()) && ! v.empty())
    {
        const bool object = v.is_object();
        out += object ? "{\r\n" : "[\r\n";
        size_t i = 0;
        // For an array, items() gives the index as a string key. It goes on the path, so elements
        // count towards the depth, but it is not written out.
        for (const auto& [k, item] : v.items())
        {
            out += std::string ((size_t) indent + 2, ' ');
            if (object)
                out += Json (k).dump() + ": ";
            // The path is shared by the whole recursion, so each push needs its pop before the
            // next sibling; otherwise isOneLine would see the wrong depth.
            path.push_back (k);
            writeValue (item, path, indent + 2, out);
            path.pop_back();
            // The counter is raised before the comparison, so the last item gets no comma.
            out += ++i < v.size() ? ",\r\n" : "\r\n";
        }
        out += std::string ((size_t) indent, ' ') + (object ? "}" : "]");
        return;
    }
    out += inlineValue (v);
}
} // namespace

TEST (NodeReference, IsCompiledInByteForByte)
{
    const auto text = zb::nodeReferenceText();
    EXPECT_EQ (std::string (text), sourceFile ("src/engine/nodes/zb-nodes.json"));
    EXPECT_EQ (text.size(), 16275u);
    for (unsigned char c : text)
        ASSERT_LT (c, 128) << "not plain ASCII";
    EXPECT_EQ (text.substr (text.size() - 3), "}\r\n");
    // The first line feed must come directly after a carriage return. If the text had no line
    // breaks, npos + 1 would wrap to 0 and the check would fail.
    EXPECT_EQ (text.find ("\n"), text.find ("\r\n") + 1);
}

TEST (NodeReference, RoundTripsThroughItsLayout)
{
    const auto text = std::string (zb::nodeReferenceText());
    // The ordered JSON type keeps members in file order; a sorting type would break the round
    // trip.
    const auto doc = Json::parse (text);
    std::string out;
    std::vector<std::string> path;
    writeValue (doc, path, 0, out);
    // writeValue ends at the closing brace, so the final line break is added here.
    out += "\r\n";
    EXPECT_EQ (out, text);
    EXPECT_EQ (doc.at ("format"), "zb-nodes/1");
}

TEST (EngineProfile, HoldsTheFourteenKindsAndTheReservedNames)
{
    const auto& profile = zb::engineProfile();
    // Two calls must return the same object, not two equal ones.
    EXPECT_EQ (&profile, &zb::engineProfile());
    EXPECT_EQ (profile.name, "rt1");
    EXPECT_EQ (profile.nodes.size(), 14u);
    EXPECT_EQ (profile.reservedGraphKeys, (std::vector<std::string> { "matrix", "expr", "taps", "sidechain" }));
    ASSERT_EQ (profile.reservedNodeTypes.size(), 18u);
    EXPECT_EQ (profile.reservedNodeTypes.front(), "wavetable");
    EXPECT_EQ (profile.reservedNodeTypes.back(), "modmatrix");
    EXPECT_EQ (profile.sources.size(), 10u);
    EXPECT_EQ (profile.sources.at ("note.random").section, "voice");
    EXPECT_TRUE (profile.sources.at ("note.random").bipolar);
    EXPECT_FALSE (profile.sources.at ("input").isCv);

    // Every kind of the registry lists its parameters in the reference's order.
    ASSERT_EQ (zb::impls().size(), 14u);
    for (const auto& [type, impl] : zb::impls())
    {
        // A null definition has to end the test here, because the loop below dereferences it.
        const auto* def = profile.findNode (type);
        ASSERT_NE (def, nullptr) << type;
        std::vector<std::string> names;
        for (const auto& p : def->params)
            names.push_back (p.name);
        EXPECT_EQ (names, impl.paramNames) << type;
    }
}

TEST (EngineProfile, ReadsParameterAndPortDefinitions)
{
    const auto& nodes = zb::engineProfile().nodes;
    // Returns a copy of the definition. A negative index would become a huge size_t, so at() would
    // throw instead of reading out of bounds.
    const auto param = [&] (const char* type, const char* name)
    { return nodes.at (type).params.at ((size_t) nodes.at (type).paramIndex (name)); };

    const auto wave = param ("osc@1", "wave");
    EXPECT_EQ (wave.type, zb::ParamType::Enum);
    // An enum's range and default are option indexes: with a maximum of 3 there are four options,
    // and "saw" is index 1. The default's text is kept beside the number.
    EXPECT_EQ (wave.min, 0.0);
    EXPECT_EQ (wave.max, 3.0);
    EXPECT_EQ (wave.def, 1.0);
    EXPECT_EQ (wave.defaultText, "saw");
    EXPECT_EQ (wave.access, zb::ParamAccess::Bind);

    const auto slot = param ("sampler@1", "slot");
    EXPECT_EQ (slot.type, zb::ParamType::Sample);
    EXPECT_EQ (slot.access, zb::ParamAccess::Static);

    const auto time = param ("delay@1", "time");
    EXPECT_TRUE (time.audioRate);
    EXPECT_EQ (time.cvUnit, zb::CvUnit::Ms);
    EXPECT_EQ (time.access, zb::ParamAccess::Cv);
    EXPECT_EQ (time.def, 375.0);

    EXPECT_EQ (param ("lfo@1", "retrigger").def, 1.0);
    EXPECT_EQ (param ("lfo@1", "rate").cvUnit, zb::CvUnit::Oct);
    EXPECT_EQ (param ("eq@1", "q").def, 0.707);
    EXPECT_EQ (param ("noise@1", "density").min, 0.1);
    EXPECT_EQ (param ("osc@1", "fine").cvUnit, zb::CvUnit::Ct);
    EXPECT_FALSE (param ("osc@1", "fine").audioRate);

    const auto lfoOut = nodes.at ("lfo@1").outputs.at (0);
    EXPECT_TRUE (lfoOut.isCv);
    // The polarity depends on a parameter here, so the fixed bipolar flag stays false.
    EXPECT_TRUE (lfoOut.polarityFromParam);
    EXPECT_FALSE (lfoOut.bipolar);
    const auto adsrOut = nodes.at ("adsr@1").outputs.at (0);
    EXPECT_TRUE (adsrOut.isCv);
    EXPECT_FALSE (adsrOut.polarityFromParam);
    EXPECT_FALSE (adsrOut.bipolar);

    const auto& mix = nodes.at ("mix@1");
    EXPECT_EQ (mix.inputIndex ("dry"), 0);
    EXPECT_EQ (mix.inputIndex ("wet"), 1);
    EXPECT_FALSE (mix.outputs.at (0).isCv);
    EXPECT_EQ (nodes.at ("reverb@1").sections, (std::vector<std::string> { "main" }));
    EXPECT_EQ (nodes.at ("lfo@1").sections, (std::vector<std::string> { "mod", "voice" }));
}

TEST (EngineProfile, UnknownAccessTextsBind)
{
    // Each parameter aims at one fallback: "b" has an unknown access and an unknown unit, and "c"
    // has a default outside its options. The source "bend" is listed in two sections to show which
    // one is kept.
    const auto profile = zb::parseEngineProfile (R"({"profile": "t", "nodes": {"x@1": {"sections": ["main"], "params": {
        "a": {"type": "float", "min": 0, "max": 1, "default": 0, "access": "bind"},
        "b": {"type": "float", "min": 0, "max": 1, "default": 0, "access": "sometimes", "cvUnit": "furlong"},
        "c": {"type": "enum", "options": ["p", "q"], "default": "r", "access": "cv"}}}},
        "sources": {"global": {"bend": {"kind": "cv"}}, "voice": {"bend": {"kind": "audio"}}},
        "reserved": {"graphKeys": [], "nodeTypes": []}})");
    const auto& params = profile.nodes.at ("x@1").params;
    EXPECT_EQ (params[0].access, zb::ParamAccess::Bind);
    EXPECT_EQ (params[1].access, zb::ParamAccess::Bind);
    EXPECT_EQ (params[1].cvUnit, zb::CvUnit::None);
    EXPECT_EQ (params[2].def, 0.0); // a default naming no option
    EXPECT_EQ (profile.sources.at ("bend").section, "global"); // the first listing wins
}

TEST (NodeRegistry, CreatesExactTypeIdsOnly)
{
    for (const char* type : { "osc@1", "noise@1", "sampler@1", "adsr@1", "lfo@1", "svf@1", "eq@1", "saturate@1", "chorus@1", "delay@1", "reverb@1", "gain@1", "mix@1", "width@1" })
        EXPECT_NE (zb::createNode (type), nullptr) << type;
    // Another version, different case, a missing version, an empty id and an unknown kind must
    // each give null instead of the nearest match.
    for (const char* type : { "osc@2", "Osc@1", "osc", "", "ladder@1" })
        EXPECT_EQ (zb::createNode (type), nullptr) << type;
}
