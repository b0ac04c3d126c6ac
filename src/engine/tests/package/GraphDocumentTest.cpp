/*
 * Feeds a package with one deliberate change in its graph to zb::parsePlugin and compares either
 * the error text or the resulting GraphDocument. The helpers build a new Package, apply the edit
 * to its graph JSON and parse its files, so no change carries over between cases. graphFailure
 * serves the rejection tables and readGraph serves the accepted shapes. Expected messages are
 * matched in full where the reader words them itself, which makes the location path and the order
 * of checks part of the contract.
 */
#include "Fixtures.h"

#include "package/LoadError.h"
#include "package/ParsedPlugin.h"

#include <gtest/gtest.h>

using namespace zbtest;

namespace
{
using Edit = std::function<void (Json&)>;

// Returns the text that failureOf reports for parsing the edited package. With instrument set, the
// package has a voice section, which the voice rows need before they can alter or erase its keys.
std::string graphFailure (const Edit& edit, bool instrument = false)
{
    Package p;
    if (instrument)
        p.instrument();
    // The edit runs after instrument(), so it works on the voice section and can override what
    // that call set up.
    edit (p.graph);
    return failureOf ([&]
                      { zb::parsePlugin (p.files()); });
}

// The counterpart for accepted input: a parse error is not caught here, so it escapes and fails
// the calling test. The graph is returned by value because the package is local.
zb::GraphDocument readGraph (const Edit& edit, bool instrument = false)
{
    Package p;
    if (instrument)
        p.instrument();
    edit (p.graph);
    return zb::parsePlugin (p.files()).graph;
}

// Builds count nodes with the ids n0, n1 and so on, distinct within one list. Two calls give the
// same ids, which matters when several sections are filled.
Json nodes (int count, const char* type)
{
    auto list = Json::array();
    // Both inner pairs start with a string, so the JSON library turns the braces into an object
    // with the keys id and type, not into a nested array.
    for (int i = 0; i < count; ++i)
        list.push_back ({ { "id", "n" + std::to_string (i) }, { "type", type } });
    return list;
}

// Makes an edit that sets the map of the first target of the first binding. Malformed JSON text
// would throw while the edit runs, outside failureOf, so rows must be valid JSON even when the map
// itself is wrong.
Edit mapOf (const std::string& map)
{
    // The text is captured by value because the returned edit outlives the argument.
    return [map] (Json& g)
    { g["bindings"][0]["to"][0]["map"] = Json::parse (map); };
}
} // namespace

// Rows with two faults pin which one is reported. A reserved key wins over a broken nodes value,
// matrix is reported before taps although taps is inserted first, and a bad id in mod is reported
// before the missing main. Reordering the reader's checks would break these rows.
TEST (GraphDocument, EveryRuleHasItsLocatedMessage)
{
    struct Case
    {
        const char* what;
        Edit edit;
        std::string expected;
    };
    // Size rows go one past the limit: 65 nodes against 64, 257 connections against 256. The
    // bindings row adds 128 copies to the one already there, giving 129, and the targets row adds
    // 8 to 1, giving 9. Paths name the item by its id once that is known, and by its list before
    // that, as in the row for a node without id.
    const Case cases[] = {
        { "format", [] (Json& g)
          { g["format"] = "zb-graph/2"; },
          "graph.format: not zb-graph/1" },
        { "reserved key before the sections", [] (Json& g)
          { g["sidechain"] = 1; g["main"]["nodes"] = 5; },
          "graph.sidechain: 'sidechain' is reserved for a later format version" },
        { "reserved keys in the profile's order", [] (Json& g)
          { g["taps"] = 1; g["matrix"] = 1; },
          "graph.matrix: 'matrix' is reserved for a later format version" },
        { "unknown key", [] (Json& g)
          { g["comment"] = "hi"; },
          "graph.comment: unknown key" },
        { "main missing, after the sections", [] (Json& g)
          { g["mod"] = g["main"]; g["mod"]["nodes"][0]["id"] = "Bad"; g.erase ("main"); },
          "graph.mod.nodes.Bad: bad node id" },
        { "main missing", [] (Json& g)
          { g["mod"] = Json::parse (R"({"nodes": []})"); g.erase ("main"); },
          "graph: missing 'main'" },
        { "nodes missing", [] (Json& g)
          { g["main"].erase ("nodes"); },
          "graph.main: missing 'nodes'" },
        { "65 nodes", [] (Json& g)
          { g["main"]["nodes"] = nodes (65, "gain@1"); },
          "graph.main.nodes: must be an array of at most 64" },
        { "nodes as an object", [] (Json& g)
          { g["main"]["nodes"] = Json::object(); },
          "graph.main.nodes: must be an array of at most 64" },
        { "node without id", [] (Json& g)
          { g["main"]["nodes"][0].erase ("id"); },
          "graph.main.nodes: missing 'id'" },
        { "bad node id", [] (Json& g)
          { g["main"]["nodes"][0]["id"] = "1amp"; },
          "graph.main.nodes.1amp: bad node id" },
        { "node without type", [] (Json& g)
          { g["main"]["nodes"][0].erase ("type"); },
          "graph.main.nodes.amp: missing 'type'" },
        { "param as an array", [] (Json& g)
          { g["main"]["nodes"][0]["params"] = Json::parse (R"({"gain": [1]})"); },
          "graph.main.amp.params.gain: must be a number, bool or string" },
        { "257 connections", [] (Json& g)
          { g["main"]["connections"] = Json::array(); for (int i = 0; i < 257; ++i) g["main"]["connections"].push_back ({ { "from", "input" }, { "to", "amp.in" } }); },
          "graph.main.connections: more than 256" },
        { "connection without to", [] (Json& g)
          { g["main"]["connections"][0].erase ("to"); },
          "graph.main.connections: missing 'to'" },
        { "connection id not a string", [] (Json& g)
          { g["main"]["connections"][0]["id"] = 7; },
          "graph.main.connections.id: must be a string" },
        { "amount not a number", [] (Json& g)
          { g["main"]["connections"][0]["amount"] = "1"; },
          "graph.main.connections.amount: must be a number" },
        { "main output missing", [] (Json& g)
          { g["main"].erase ("output"); },
          "graph.main: missing 'output'" },
        { "bindings missing", [] (Json& g)
          { g.erase ("bindings"); },
          "graph: missing 'bindings'" },
        { "129 bindings", [] (Json& g)
          { for (int i = 0; i < 128; ++i) g["bindings"].push_back (g["bindings"][0]); },
          "graph.bindings: must be an array of at most 128" },
        { "binding without param", [] (Json& g)
          { g["bindings"][0].erase ("param"); },
          "graph.bindings: missing 'param'" },
        { "empty to", [] (Json& g)
          { g["bindings"][0]["to"] = Json::array(); },
          "graph.bindings.gain: 'to' must list 1..8 targets" },
        { "nine targets", [] (Json& g)
          { for (int i = 0; i < 8; ++i) g["bindings"][0]["to"].push_back (g["bindings"][0]["to"][0]); },
          "graph.bindings.gain: 'to' must list 1..8 targets" },
        { "target without text", [] (Json& g)
          { g["bindings"][0]["to"][0] = Json::object(); },
          "graph.bindings.gain: missing 'target'" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (graphFailure (c.edit), c.expected) << c.what;

    // An array for params fails inside the JSON library, so there is no graph path in the message.
    // Searching backwards from position 0 can match at the start only, so a result of 0 means the
    // text begins with the prefix and the library's further wording stays free.
    EXPECT_EQ (graphFailure ([] (Json& g)
                             { g["main"]["nodes"][0]["params"] = Json::array ({ 1 }); })
                   .rfind ("[json.exception.type_error.302]", 0),
               0u);
}

// Separates voice settings that are refused from those that are quietly adjusted. A wrong voice
// count or mode is an error, while glide and bend range are clamped.
TEST (GraphDocument, VoiceConfigurationRules)
{
    const std::string C = "graph.voice.config";
    struct Case
    {
        const char* what;
        Edit edit;
        std::string expected;
    };
    // The value 8.0 lies within 1..16 but is still refused, because the count must be written as
    // an integer. It shares its message with the value 17.
    const Case cases[] = {
        { "voices as a float literal", [] (Json& g)
          { g["voice"]["config"]["voices"] = 8.0; },
          C + ".voices: must be 1..16" },
        { "17 voices", [] (Json& g)
          { g["voice"]["config"]["voices"] = 17; },
          C + ".voices: must be 1..16" },
        { "voices missing", [] (Json& g)
          { g["voice"]["config"].erase ("voices"); },
          C + ": missing 'voices'" },
        { "mode", [] (Json& g)
          { g["voice"]["config"]["mode"] = "unison"; },
          C + ".mode: must be poly, mono or legato" },
        { "amp envelope missing", [] (Json& g)
          { g["voice"]["config"].erase ("ampEnv"); },
          C + ": missing 'ampEnv'" },
        { "config missing", [] (Json& g)
          { g["voice"].erase ("config"); },
          "graph.voice: missing 'config'" },
        { "voice output missing", [] (Json& g)
          { g["voice"].erase ("output"); },
          "graph.voice: missing 'output'" },
        { "glide not a number", [] (Json& g)
          { g["voice"]["config"]["glide"] = "slow"; },
          C + ".glide: must be a number" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (graphFailure (c.edit, true), c.expected) << c.what;

    // Glide 9000 comes back as 5000 and bend range -3 as 0, without an error. The count 16 is the
    // highest accepted, and legato is stored as mode 2. The steal text loudest simply leaves
    // stealQuietest false.
    const auto g = readGraph ([] (Json& g)
                              {
        auto& c = g["voice"]["config"];
        c["voices"] = 16;
        c["mode"] = "legato";
        c["glide"] = 9000;
        c["bendRange"] = -3;
        c["steal"] = "loudest";
        c["glideMode"] = "always"; },
                              true);
    EXPECT_EQ (g.voiceConfig.voices, 16);
    EXPECT_EQ (g.voiceConfig.mode, 2);
    EXPECT_EQ (g.voiceConfig.glide, 5000.0);
    EXPECT_EQ (g.voiceConfig.bendRange, 0.0);
    EXPECT_FALSE (g.voiceConfig.stealQuietest);
    EXPECT_TRUE (g.voiceConfig.glideAlways);
    // The edit leaves these names alone, so they show what the instrument package itself supplies.
    EXPECT_EQ (g.voiceConfig.ampEnv, "env");
    EXPECT_TRUE (g.hasVoice);
    EXPECT_EQ (g.voiceOutput, "vca.out");

    // Without a voice section the defaults stand.
    const auto effect = readGraph ([] (Json&) {});
    // hasVoice tells these defaults apart from a section that happens to state the same numbers.
    EXPECT_FALSE (effect.hasVoice);
    EXPECT_EQ (effect.voiceConfig.voices, 8);
    EXPECT_EQ (effect.voiceConfig.bendRange, 2.0);
}

// A map is checked in the order curve, then from, then to, then the rules of the particular curve,
// so each row is valid up to the fault it targets.
TEST (GraphDocument, MapRules)
{
    const std::string M = "graph.bindings.gain.amp.gain";
    struct Case
    {
        const char* map;
        std::string expected;
    };
    // Curve names are case-sensitive, hence the refusal of Linear. A log map with to [0, 1] fails
    // because 0 is not positive. A missing steps, a value of 1 and the float literal 4.0 share one
    // message.
    const Case cases[] = {
        { R"({"from": [0, 1]})", M + ": missing 'curve'" },
        { R"({"curve": 1})", M + ".curve: must be a string" },
        { R"({"curve": "Linear"})", M + ": unknown curve 'Linear'" },
        { R"({"curve": "enum"})", M + ": table must be an object" },
        { R"({"curve": "enum", "table": [1]})", M + ": table must be an object" },
        { R"({"curve": "enum", "table": {"a": null}})", M + ".table.a: must be a number, bool or string" },
        { R"({"curve": "linear", "to": [0, 1]})", M + ": from must be [a, b]" },
        { R"({"curve": "linear", "from": [0, 1, 2], "to": [0, 1]})", M + ": from must be [a, b]" },
        { R"({"curve": "linear", "from": [0, "1"], "to": [0, 1]})", M + ": from must be [a, b]" },
        { R"({"curve": "linear", "from": [0, 1]})", M + ": to must be [a, b]" },
        { R"({"curve": "linear", "from": [5, 5], "to": [0, 1]})", M + ": from must span a range" },
        { R"({"curve": "log", "from": [0, 1], "to": [0, 1]})", M + ": a log map needs positive 'to' values" },
        { R"({"curve": "step", "from": [0, 1], "to": [0, 1], "steps": 1})", M + ": steps must be 2..128" },
        { R"({"curve": "step", "from": [0, 1], "to": [0, 1], "steps": 4.0})", M + ": steps must be 2..128" },
        { R"({"curve": "step", "from": [0, 1], "to": [0, 1]})", M + ": steps must be 2..128" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (graphFailure (mapOf (c.map)), c.expected) << c.map;

    // A descending from range is legal; equal ends such as [5, 5] are what the range rule refuses.
    const auto g = readGraph (mapOf (R"({"curve": "exp", "from": [1, 0], "to": [20, 20000]})"));
    const auto& map = g.bindings[0].targets[0].map;
    EXPECT_EQ (map.curve, zb::ValueMap::exp);
    EXPECT_EQ (map.from[0], 1.0);
    EXPECT_EQ (map.to[1], 20000.0);

    const auto step = readGraph (mapOf (R"({"curve": "step", "from": [0, 1], "to": [0, 1], "steps": 128})"));
    EXPECT_EQ (step.bindings[0].targets[0].map.steps, 128);

    // A target without a map is valid and reads as none, not as a linear curve.
    const auto plain = readGraph ([] (Json&) {});
    EXPECT_EQ (plain.bindings[0].targets[0].map.curve, zb::ValueMap::none);
}

// The order of nodes and connections is part of the result: mod comes before main even though main
// stands earlier in the JSON, and items keep their file order within a section.
TEST (GraphDocument, KeepsSectionAndFileOrder)
{
    const auto g = readGraph ([] (Json& g)
                              {
        // The limit of 64 applies per section, so 64 here plus one in mod gives 65 nodes.
        g["main"]["nodes"] = nodes (64, "gain@1");
        g["main"]["nodes"][0]["params"] = Json::parse (R"({"gain": -6, "amp": 0.5})");
        // Connections may also be an object: its values are read and the key x is dropped, so the
        // id is wob.
        g["mod"] = Json::parse (R"({"nodes": [{"id": "lfo1", "type": "lfo@1"}], "connections": {"x": {"id": "wob", "from": "lfo1.out", "to": "n0.gain", "amount": 3}}})");
        g["main"]["connections"] = Json::parse (R"([{"from": "input", "to": "n0.in"}])"); });
    EXPECT_TRUE (g.hasMod);
    ASSERT_EQ (g.nodes.size(), 65u);
    EXPECT_EQ (g.nodes[0].id, "lfo1");
    EXPECT_EQ (g.nodes[0].section, "mod");
    EXPECT_EQ (g.nodes[1].id, "n0");
    ASSERT_EQ (g.nodes[1].params.size(), 2u);
    // File order holds for params too, since gain would come after amp if they were sorted.
    EXPECT_EQ (g.nodes[1].params[0].first, "gain");
    EXPECT_EQ (g.nodes[1].params[1].second.num, 0.5);

    ASSERT_EQ (g.connections.size(), 2u);
    EXPECT_EQ (g.connections[0].id, "wob");
    EXPECT_EQ (g.connections[0].section, "mod");
    EXPECT_TRUE (g.connections[0].hasAmount);
    EXPECT_EQ (g.connections[0].amount, 3.0);
    EXPECT_EQ (g.connections[1].from, "input");
    EXPECT_FALSE (g.connections[1].hasAmount);
    // No node named amp remains, yet the output is kept as text: the reader does not resolve
    // references.
    EXPECT_EQ (g.mainOutput, "amp.out");

    // Three full sections are accepted by the reader; the compiler judges the rest.
    const auto full = readGraph ([] (Json& g)
                                 {
        g["mod"] = Json::parse (R"({"nodes": []})");
        // The ids n0 to n63 occur in each of the three sections, so repeated ids across sections
        // pass at this stage.
        g["mod"]["nodes"] = nodes (64, "lfo@1");
        g["voice"]["nodes"] = nodes (64, "osc@1");
        g["main"]["nodes"] = nodes (64, "gain@1"); },
                                 true);
    EXPECT_EQ (full.nodes.size(), 192u);
}
