/*
 * Checks the compiled form of valid graphs: node order, value slots, resolved sources, feedback
 * marks and the delays that line up parallel paths. Each test builds a small effect or edits the
 * instrument fixture, compiles it and compares the resulting tables. Many checks use fixed
 * indexes, which hold because nodes, links and slots are laid out in a fixed order: the tests see
 * mod before voice before main, and the order of the document inside a section.
 */
#include "CompileFixtures.h"

#include <gtest/gtest.h>

using namespace zbtest;

namespace
{
// Replaces the main section and points the fixture's binding at the first node, since its old
// target may be gone. That works for a gain@1 or a node with a "mix" parameter; otherwise the
// caller must set another target before compiling. The node list must not be empty.
Package effectWithMain (const Json& nodes, const Json& connections, const std::string& output)
{
    Package p;
    p.graph["main"]["nodes"] = nodes;
    p.graph["main"]["connections"] = connections;
    p.graph["main"]["output"] = output;
    p.graph["bindings"][0]["to"][0]["target"] = nodes[0]["id"].get<std::string>() + (nodes[0]["type"] == "gain@1" ? ".gain" : ".mix");
    return p;
}

// Finds a link by its two nodes, for cases where the index would say little. It returns the first
// match and throws when there is none, so a missing link cannot pass as one with zero
// compensation.
const zb::AudioLink& linkInto (const zb::CompiledGraph& g, int target, int source)
{
    for (const auto& l : g.audioLinks)
        if (l.targetNode == target && l.source.node == source)
            return l;
    throw std::runtime_error ("no such link");
}
} // namespace

TEST (CompiledGraph, AnEffectHasNoVoicePart)
{
    // The output takes the effect's input directly, so the lone gain node is compiled but adds
    // nothing to the path.
    const auto g = compile (effectWithMain (Json::array ({ node ("amp", "gain@1") }), Json::array(), "input"));
    EXPECT_TRUE (g.voiceOrder.empty());
    // Node indexes are -1 where an effect has no such node.
    EXPECT_EQ (g.voiceOutput.node, -1);
    EXPECT_EQ (g.ampEnv, -1);
    EXPECT_EQ (g.mainOutput.kind, zb::SourceRef::input);
    EXPECT_EQ (g.latency, 0);
    EXPECT_FALSE (g.isInstrument);
    EXPECT_TRUE (g.cvLinks.empty());
    EXPECT_TRUE (g.ccList.empty());
    // The two slots are gain and amp of the gain@1 node with their defaults.
    EXPECT_EQ (g.valueInit, (std::vector<double> { 0.0, 1.0 }));
    EXPECT_EQ (g.valueStepped, (std::vector<bool> { false, false }));
    // The voice count keeps its default of 8 even though there is no voice section.
    EXPECT_EQ (g.voiceConfig.voices, 8);
}

TEST (CompiledGraph, StaticParametersTakeNoValueSlot)
{
    auto p = effectWithMain (Json::array ({ node ("n", "noise@1", { { "seed", 7 } }), node ("amp", "gain@1") }), Json::array ({ wire ("n.out", "amp.in") }), "amp.out");
    // The helper picked "n.mix" because the noise node comes first, so the target is set again
    // here.
    p.graph["bindings"][0]["to"][0]["target"] = "amp.gain";
    const auto g = compile (p);
    const auto& noise = g.nodes[0];
    // The static seed has -1 in place of a slot and its value 7 stays with the node. Slots stay
    // dense: noise takes 0 to 2 and the gain node 3 and 4, five in all.
    EXPECT_EQ (noise.slots, (std::vector<int> { 0, 1, 2, -1 }));
    EXPECT_EQ (noise.values[3], 7.0);
    EXPECT_EQ (g.valueStepped, (std::vector<bool> { true, false, false, false, false }));
}

TEST (CompiledGraph, SectionOrdersFollowLinksThenTheDocument)
{
    // c feeds a, a feeds b, d stands alone: of the ready nodes the one written first runs first,
    // so d (written before c) leads and a node written later that feeds an earlier one precedes it.
    const auto g = compile (effectWithMain (Json::array ({ node ("a", "gain@1"), node ("b", "gain@1"), node ("d", "gain@1"), node ("c", "gain@1") }),
                                            Json::array ({ wire ("input", "c.in"), wire ("a.out", "b.in"), wire ("c.out", "a.in") }),
                                            "b.out"));
    // A wire from "input" creates no dependency, so c and d are both ready at the start. Only when
    // c is placed does a become ready, and b after it.
    EXPECT_EQ (idsOf (g, g.mainOrder), (std::vector<std::string> { "d", "c", "a", "b" }));

    // Without links the document order stands, and z is kept although it does not lead to the
    // output.
    const auto unlinked = compile (effectWithMain (Json::array ({ node ("z", "gain@1"), node ("y", "gain@1") }), Json::array(), "y.out"));
    EXPECT_EQ (idsOf (unlinked, unlinked.mainOrder), (std::vector<std::string> { "z", "y" }));
}

// The links are taken in document order and the one that completes the loop becomes feedback. In
// the first case g.out to dly.in comes last, so it is marked and dly runs before g. The second
// case writes that link earlier, so dly.out to g.in is marked and g runs first.
TEST (CompiledGraph, TheLinkThatClosesADelayLoopIsFeedback)
{
    const auto nodes = Json::array ({ node ("dly", "delay@1"), node ("g", "gain@1") });
    struct Case
    {
        const char* what;
        Json links;
        std::string feedbackFrom;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        { "loop closed back into the delay", Json::array ({ wire ("input", "dly.in"), wire ("dly.out", "g.in"), wire ("g.out", "dly.in") }), "g", { "dly", "g" } },
        { "loop closed into the gain", Json::array ({ wire ("input", "dly.in"), wire ("g.out", "dly.in"), wire ("dly.out", "g.in") }), "dly", { "g", "dly" } },
    };
    for (const auto& c : cases)
    {
        auto p = effectWithMain (nodes, c.links, "g.out");
        // Both cases bind the gain node, whatever the helper chose for the delay in front.
        p.graph["bindings"][0]["to"][0]["target"] = "g.gain";
        const auto g = compile (p);
        int feedbacks = 0;
        for (const auto& l : g.audioLinks)
            if (l.feedback)
            {
                ++feedbacks;
                EXPECT_EQ (g.nodes[(size_t) l.source.node].id, c.feedbackFrom) << c.what;
                // A feedback link takes no part in lining up paths, so it gets no added delay.
                EXPECT_EQ (l.compensation, 0) << c.what;
            }
        EXPECT_EQ (feedbacks, 1) << c.what;
        EXPECT_EQ (idsOf (g, g.mainOrder), c.order) << c.what;
    }
}

TEST (CompiledGraph, LinksAreDelayedSoInputsArriveTogether)
{
    // input -> sat (oversampled) -> f and input -> f directly; then f -> mix.wet, sat -> mix.dry.
    auto p = effectWithMain (Json::array ({ node ("sat", "saturate@1", { { "oversample", "2" } }), node ("f", "svf@1"), node ("m", "mix@1") }),
                             Json::array ({ wire ("input", "sat.in"), wire ("sat.out", "f.in"), wire ("input", "f.in"), wire ("f.out", "m.wet"), wire ("sat.out", "m.dry") }),
                             "m.out");
    p.graph["bindings"][0]["to"][0]["target"] = "m.mix";
    const auto g = compile (p);
    const int sat = indexOf (g, "sat"), f = indexOf (g, "f"), m = indexOf (g, "m");
    const int L = g.nodes[(size_t) sat].latency;
    // With a latency of zero the checks below would hold even if nothing were compensated.
    ASSERT_GT (L, 0);

    // Audio links keep the order in which they were written, so 0 is input to sat and 2 is input
    // to f.
    EXPECT_EQ (g.audioLinks[0].compensation, 0); // input -> sat
    EXPECT_EQ (linkInto (g, f, sat).compensation, 0);
    EXPECT_EQ (g.audioLinks[2].compensation, L); // input -> f waits for the saturator
    // Both inputs of the mixer are already late by L, one through f and one straight from sat, so
    // neither needs more.
    EXPECT_EQ (linkInto (g, m, f).compensation, 0);
    EXPECT_EQ (linkInto (g, m, sat).compensation, 0);
    EXPECT_EQ (g.latency, L);

    // Two saturators in series double the path; the parallel direct path waits for both.
    auto chain = effectWithMain (Json::array ({ node ("s1", "saturate@1", { { "oversample", "4" } }), node ("s2", "saturate@1", { { "oversample", "2" } }), node ("m", "mix@1") }),
                                 Json::array ({ wire ("input", "s1.in"), wire ("s1.out", "s2.in"), wire ("s2.out", "m.wet"), wire ("input", "m.dry") }),
                                 "m.out");
    chain.graph["bindings"][0]["to"][0]["target"] = "m.mix";
    const auto c = compile (chain);
    const int l1 = c.nodes[0].latency, l2 = c.nodes[1].latency;
    // Link 3 is the direct path into m.dry. It arrives at 0 while m.wet arrives at l1 + l2, so it
    // is held back by the whole sum, and link 2, as the latest input, by nothing.
    EXPECT_EQ (c.audioLinks[3].compensation, l1 + l2);
    EXPECT_EQ (c.audioLinks[2].compensation, 0);
    EXPECT_EQ (c.latency, l1 + l2);
}

TEST (CompiledGraph, AnInstrumentCarriesTheVoiceLatencyIntoMain)
{
    Package p;
    p.instrument();
    auto& v = p.graph["voice"];
    v["nodes"].push_back (node ("sat", "saturate@1", { { "oversample", "4" } }));
    // Redirects the fixture's oscillator link into the saturator. The two wires added below then
    // become audio links 1 and 2, because the cv connection between them is kept in another list.
    v["connections"][0]["to"] = "sat.in";
    v["connections"].push_back (wire ("sat.out", "vca.in"));
    v["connections"].push_back (wire ("osc1.out", "vca.in"));

    const auto g = compile (p);
    const int L = g.nodes[(size_t) indexOf (g, "sat")].latency;
    ASSERT_GT (L, 0);
    EXPECT_EQ (g.audioLinks[2].compensation, L); // the dry oscillator waits for the saturator
    EXPECT_EQ (g.audioLinks[1].compensation, 0);
    EXPECT_EQ (g.latency, L);
    EXPECT_EQ (g.ampEnv, indexOf (g, "env"));
    EXPECT_EQ (g.voiceOutput.node, indexOf (g, "vca"));
    // The saturator was added after vca but feeds it, so it moves in front. The rest keep their
    // written order.
    EXPECT_EQ (idsOf (g, g.voiceOrder), (std::vector<std::string> { "osc1", "env", "sat", "vca" }));

    // Taking the voices directly skips the main nodes, yet the voice latency must still be
    // reported.
    p.graph["main"]["output"] = "voices";
    const auto direct = compile (p);
    EXPECT_EQ (direct.mainOutput.kind, zb::SourceRef::voices);
    EXPECT_EQ (direct.latency, L);
}

TEST (CompiledGraph, ValueSlotsCountNodeParametersThenAmounts)
{
    Package p;
    p.instrument();
    // The fixture already has one cv connection with amount 1, so these become links 1 to 3 with
    // the amounts 2, 3 and 4.
    p.graph["voice"]["connections"].push_back (cv ("cc.74", "osc1.pitch", 2));
    p.graph["voice"]["connections"].push_back (cv ("cc.1", "osc1.fine", 3));
    p.graph["voice"]["connections"].push_back (cv ("cc.74", "osc1.detune", 4));
    const auto g = compile (p);

    // osc1 11, env 5, vca 2, amp 2 parameters, then the four amounts.
    ASSERT_EQ (g.valueInit.size(), 24u);
    EXPECT_EQ (g.nodes[0].slots.front(), 0);
    EXPECT_EQ (g.nodes[1].slots.front(), 11);
    // osc1 and env fill slots 0 to 15, since 11 + 5 = 16, and vca starts right behind them.
    EXPECT_EQ (g.nodes[2].slots, (std::vector<int> { 16, 17 }));
    EXPECT_EQ (g.valueInit[17], 0.0); // vca amp given 0
    EXPECT_EQ (g.valueInit[1], 0.0);
    EXPECT_EQ (g.valueInit[0], 1.0); // osc wave "saw"
    EXPECT_TRUE (g.valueStepped[0]); // enum
    EXPECT_TRUE (g.valueStepped[1]); // int
    EXPECT_FALSE (g.valueStepped[3]); // float

    ASSERT_EQ (g.cvLinks.size(), 4u);
    // The node parameters end at 11 + 5 + 2 + 2 = 20, which is the slot of the first amount.
    const int amounts[] = { 20, 21, 22, 23 };
    const double values[] = { 1, 2, 3, 4 };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (g.cvLinks[i].amountSlot, amounts[i]);
        EXPECT_EQ (g.valueInit[(size_t) amounts[i]], values[i]);
        EXPECT_FALSE (g.valueStepped[(size_t) amounts[i]]);
    }
    EXPECT_EQ (g.cvLinks[1].source.kind, zb::SourceRef::midiCc);
    EXPECT_EQ (g.cvLinks[1].source.cc, 74);
    EXPECT_EQ (g.cvLinks[1].targetParam, 4);
    // Controllers 74, 1 and 74 are used, and the list holds each number once in rising order.
    EXPECT_EQ (g.ccList, (std::vector<int> { 1, 74 }));
}

TEST (CompiledGraph, SourcesResolveToTheirKinds)
{
    struct Case
    {
        const char* from;
        int kind;
    };
    for (const auto& c : { Case { "note.pitch", zb::SourceRef::notePitch }, Case { "note.vel", zb::SourceRef::noteVel }, Case { "note.gate", zb::SourceRef::noteGate }, Case { "note.random", zb::SourceRef::noteRandom }, Case { "bend", zb::SourceRef::bend }, Case { "modwheel", zb::SourceRef::modwheel }, Case { "pressure", zb::SourceRef::pressure }, Case { "cc.127", zb::SourceRef::midiCc }, Case { "env.out", zb::SourceRef::nodeOutput } })
    {
        Package p;
        p.instrument();
        p.graph["voice"]["connections"].push_back (cv (c.from, "osc1.pitch", 1));
        const auto g = compile (p);
        // The new connection was pushed last in the voice section and main adds no cv link, so it
        // is at the back.
        EXPECT_EQ (g.cvLinks.back().source.kind, c.kind) << c.from;
    }

    // A mod node reaches a voice node through "mod:"; no edge joins the sections.
    Package p;
    p.instrument();
    p.graph["mod"] = Json::parse (R"({"nodes": [{"id": "lfo2", "type": "lfo@1"}]})");
    p.graph["voice"]["connections"].push_back (cv ("mod:lfo2.out", "osc1.pitch", 1));
    const auto g = compile (p);
    // The mod section is numbered first, although it was added to the JSON after the others.
    EXPECT_EQ (g.nodes[0].id, "lfo2");
    EXPECT_EQ (g.modOrder, (std::vector<int> { 0 }));
    EXPECT_EQ (g.cvLinks.back().source.node, 0);
    EXPECT_EQ (g.cvLinks.back().source.port, 0);
}

TEST (CompiledGraph, OnlyLatencyDependsOnTheSampleRate)
{
    Package p;
    p.instrument();
    p.graph["main"]["nodes"].push_back (node ("sat", "saturate@1", { { "oversample", "2" } }));
    p.graph["main"]["connections"].push_back (wire ("voices", "sat.in"));
    p.graph["main"]["output"] = "sat.out";
    // Two rates from one package must give the same slots, orders and feedback marks. The test
    // does not require the latencies to differ, only that each graph reports that of its own
    // saturator.
    const auto a = compile (p, 44100.0);
    const auto b = compile (p, 96000.0);
    EXPECT_EQ (a.valueInit, b.valueInit);
    EXPECT_EQ (a.mainOrder, b.mainOrder);
    EXPECT_EQ (a.voiceOrder, b.voiceOrder);
    ASSERT_EQ (a.audioLinks.size(), b.audioLinks.size());
    for (size_t i = 0; i < a.audioLinks.size(); ++i)
        EXPECT_EQ (a.audioLinks[i].feedback, b.audioLinks[i].feedback);
    EXPECT_EQ (a.latency, a.nodes[(size_t) indexOf (a, "sat")].latency);
    EXPECT_EQ (b.latency, b.nodes[(size_t) indexOf (b, "sat")].latency);
}
