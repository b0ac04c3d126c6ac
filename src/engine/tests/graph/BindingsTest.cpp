/*
 * Checks how the graph compiler turns the bindings of a package into one target list per manifest
 * parameter, and which message it gives when a binding breaks a rule. The tests start from one
 * valid package with four parameters of different types, each bound once. The failing cases
 * replace or add a single piece of its JSON and compare the whole error text, while the passing
 * ones compile it and follow a target to the value slot it drives.
 */
#include "CompileFixtures.h"

#include <gtest/gtest.h>

using namespace zbtest;

namespace
{
// An instrument with an lfo, a noise, a sampler, a named cv connection and three extra
// manifest parameters; each case binds one parameter to one target.
Package rich()
{
    // The fixture supplies osc1, env, vca and amp along with the gain parameter and its binding,
    // so everything added here comes after those entries.
    Package p;
    p.instrument();
    auto& v = p.graph["voice"];
    v["nodes"].push_back (node ("lfo1", "lfo@1"));
    v["nodes"].push_back (node ("noise1", "noise@1"));
    v["nodes"].push_back (node ("smp", "sampler@1", { { "slot", "kick" } }));
    // The id is what makes the amount bindable, as "vibrato.amount" below.
    v["connections"].push_back (cv ("lfo1.out", "osc1.pitch", 0.5, "vibrato"));
    // The sampler's slot has to be declared here, or the package would not compile.
    p.manifest["samples"] = Json::parse (R"([{"id": "kick", "name": "Kick"}])");
    auto& params = p.manifest["parameters"];
    params.push_back (Json::parse (R"({"id": "shape", "slot": 2, "name": "Shape", "type": "enum", "options": [{"value": "sine", "label": "Sine"}, {"value": "saw", "label": "Saw"}], "default": "saw"})"));
    params.push_back (Json::parse (R"({"id": "sync", "slot": 3, "name": "Sync", "type": "bool", "default": false})"));
    params.push_back (Json::parse (R"({"id": "depth", "slot": 4, "name": "Depth", "type": "float", "min": 0, "max": 1, "default": 0.5})"));
    // Each added parameter needs a binding of its own, because a manifest parameter without one is
    // an error. Pushing them in this order gives shape, sync and depth the indexes 1, 2 and 3 that
    // the tests rely on.
    p.graph["bindings"].push_back (Json::parse (R"({"param": "shape", "to": [{"target": "osc1.wave"}]})"));
    p.graph["bindings"].push_back (Json::parse (R"({"param": "sync", "to": [{"target": "lfo1.retrigger"}]})"));
    p.graph["bindings"].push_back (Json::parse (R"({"param": "depth", "to": [{"target": "vibrato.amount"}]})"));
    return p;
}

// Binding k (0 gain, 1 shape, 2 sync, 3 depth) gets the one target written in the case.
std::string bindFailure (int k, const std::string& target)
{
    auto p = rich();
    p.graph["bindings"][(size_t) k]["to"] = Json::array ({ Json::parse (target) });
    return compileFailure (p);
}
} // namespace

TEST (Bindings, TheRichFixtureCompiles)
{
    const auto g = compile (rich());
    ASSERT_EQ (g.bindings.size(), 4u);
    for (const auto& targets : g.bindings)
        EXPECT_EQ (targets.size(), 1u);
}

// Each row breaks one rule, and the same target can fail for different reasons. Without a map gain
// cannot drive the enum osc1.wave, and with a linear map it still cannot, because that curve needs
// a numeric target.
TEST (Bindings, EveryRuleHasItsLocatedMessage)
{
    struct Case
    {
        // Index into the bindings of the fixture, which also appears in the expected location.
        int binding;
        const char* target;
        std::string expected;
    };
    // The location parts name the index in the document and the parameter id. The target, and for
    // a bad map entry also "table." with its key, follow in the rows.
    const std::string G = "graph.bindings[0] (gain) -> ", S = "graph.bindings[1] (shape) -> ", B = "graph.bindings[2] (sync) -> ", D = "graph.bindings[3] (depth) -> ";
    // Table rows are checked against the target: osc1.pitch takes -48 to 48, so 99 for "saw" is
    // refused, and osc1.wave refuses the option "pulse". A table must also cover every value of
    // the parameter, which is why a table with only "false" fails for the bool sync.
    const Case cases[] = {
        { 0, R"({"target": "vibrato.depth"})", G + "vibrato.depth: connection 'vibrato' only exposes 'amount'" },
        { 0, R"({"target": "ghost.gain"})", G + "ghost.gain: 'ghost' is not a node or a connection id" },
        { 0, R"({"target": "vca.nope"})", G + "vca.nope: gain@1 has no param 'nope'" },
        { 0, R"({"target": "noise1.seed"})", G + "noise1.seed: noise@1.seed is static and cannot be bound" },
        { 0, R"({"target": "smp.slot"})", G + "smp.slot: sampler@1.slot is static and cannot be bound" },
        { 0, R"({"target": "vca"})", G + "vca: 'vca' must be <node>.<port>" },
        { 0, R"({"target": "osc1.wave"})", G + "osc1.wave: a numeric parameter cannot drive this target without a map" },
        { 0, R"({"target": "osc1.pitch", "map": {"curve": "enum", "table": {}}})", G + "osc1.pitch: map.curve \"enum\" needs an enum or bool parameter" },
        { 1, R"({"target": "osc1.pitch", "map": {"curve": "exp", "from": [0, 1], "to": [1, 2]}})", S + "osc1.pitch: this map curve needs a numeric parameter" },
        { 0, R"({"target": "osc1.wave", "map": {"curve": "linear", "from": [0, 1], "to": [0, 3]}})", G + "osc1.wave: this map curve needs a numeric target" },
        { 1, R"({"target": "osc1.pitch"})", S + "osc1.pitch: an enum parameter needs map.curve \"enum\" unless the target is an enum" },
        { 1, R"({"target": "noise1.type"})", S + "noise1.type: option 'sine' is not valid for the target" },
        { 1, R"({"target": "osc1.wave", "map": {"curve": "enum", "table": {"sine": "saw"}}})", S + "osc1.wave: map.table has no entry for 'saw'" },
        { 1, R"({"target": "osc1.wave", "map": {"curve": "enum", "table": {"sine": "saw", "saw": "pulse"}}})", S + "osc1.wave table.saw: 'pulse' is not an option" },
        { 1, R"({"target": "osc1.pitch", "map": {"curve": "enum", "table": {"sine": 0, "saw": 99}}})", S + "osc1.pitch table.saw: is outside -48.000000..48.000000" },
        { 1, R"({"target": "vibrato.amount", "map": {"curve": "enum", "table": {"sine": 0, "saw": "x"}}})", S + "vibrato.amount table.saw: must be a number" },
        { 2, R"({"target": "osc1.pitch"})", B + "osc1.pitch: a bool parameter needs a map unless the target is bool" },
        { 2, R"({"target": "osc1.pitch", "map": {"curve": "enum", "table": {"false": 0}}})", B + "osc1.pitch: map.table has no entry for 'true'" },
        { 3, R"({"target": "vibrato.amount", "map": {"curve": "enum", "table": {}}})", D + "vibrato.amount: map.curve \"enum\" needs an enum or bool parameter" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (bindFailure (c.binding, c.target), c.expected) << c.target;
}

TEST (Bindings, ParameterAndTargetBookkeeping)
{
    // The fixture has bindings 0 to 3, so an entry pushed here is reported as number 4.
    auto unknown = rich();
    unknown.graph["bindings"].push_back (Json::parse (R"({"param": "nope", "to": [{"target": "osc1.fine"}]})"));
    EXPECT_EQ (compileFailure (unknown), "graph.bindings[4] (nope): 'nope' is not a manifest parameter");

    auto twice = rich();
    // The first target is free and passes; the second is refused because the fixture's gain
    // binding already holds amp.gain. The message names that owner.
    twice.graph["bindings"].push_back (Json::parse (R"({"param": "depth", "to": [{"target": "osc1.fine"}, {"target": "amp.gain"}]})"));
    EXPECT_EQ (compileFailure (twice), "graph.bindings[4] (depth): amp.gain is already bound to 'gain'");

    auto unbound = rich();
    // Removes the entry for sync. Nothing in the graph is left to point at, so the error is
    // located in the manifest.
    unbound.graph["bindings"].erase (2);
    EXPECT_EQ (compileFailure (unbound), "manifest.parameters.sync: has no binding in dsp/graph.json");

    // Several entries for one parameter join its list in document order.
    auto joined = rich();
    // The fifth entry names gain again, so its target lands in list 0 behind the original one and
    // no fifth list appears. Its linear map takes -24..12 onto -10..10.
    joined.graph["bindings"].push_back (Json::parse (R"({"param": "gain", "to": [{"target": "osc1.fine", "map": {"curve": "linear", "from": [-24, 12], "to": [-10, 10]}}]})"));
    const auto g = compile (joined);
    ASSERT_EQ (g.bindings[0].size(), 2u);
    EXPECT_EQ (g.bindings[0][1].map.curve, zb::ValueMap::linear);
    EXPECT_EQ (g.bindings[0][1].target->name, "fine");
}

TEST (Bindings, TargetsPointAtTheirValueSlots)
{
    const auto g = compile (rich());
    // The index is used unchecked, so these ids must be present in the fixture.
    const auto& osc = g.nodes[(size_t) indexOf (g, "osc1")];
    const auto& amp = g.nodes[(size_t) indexOf (g, "amp")];
    const auto& lfo = g.nodes[(size_t) indexOf (g, "lfo1")];

    const auto& gain = g.bindings[0][0];
    EXPECT_EQ (gain.slot, amp.slots[0]);
    // Stops the test before the pointer is followed, since a null target is a valid result for a
    // cv amount.
    ASSERT_NE (gain.target, nullptr);
    EXPECT_EQ (gain.target->name, "gain");
    EXPECT_EQ (gain.map.curve, zb::ValueMap::none);

    // An enum passes its option texts through a table made for it.
    const auto& shape = g.bindings[1][0];
    EXPECT_EQ (shape.slot, osc.slots[0]);
    EXPECT_EQ (shape.map.curve, zb::ValueMap::enumTable);
    // The binding gives no map, so the table leads each option text to itself: "sine" to "sine"
    // and "saw" to "saw".
    ASSERT_EQ (shape.map.table.size(), 2u);
    EXPECT_EQ (shape.map.table.at ("sine").str, "sine");
    EXPECT_EQ (shape.map.table.at ("saw").str, "saw");

    const auto& sync = g.bindings[2][0];
    EXPECT_EQ (sync.slot, lfo.slots[6]);
    EXPECT_EQ (sync.map.curve, zb::ValueMap::none);

    // A cv amount has no definition and drives the link's amount slot.
    const auto& depth = g.bindings[3][0];
    EXPECT_EQ (depth.target, nullptr);
    // Link 0 is the fixture's own cv connection and link 1 is vibrato, added after it.
    ASSERT_EQ (g.cvLinks.size(), 2u);
    EXPECT_EQ (depth.slot, g.cvLinks[1].amountSlot);
}
