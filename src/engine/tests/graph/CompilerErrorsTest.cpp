/*
 * Checks that the graph compiler rejects faulty graphs with the exact message and location. A case
 * holds an edit and the text it must lead to; the runner applies the edit to a fresh instrument
 * and compiles it. The tables go from sections and nodes through connections to cycles, outputs
 * and the envelope. The last test puts two faults into one graph to fix which is reported first.
 * Locations count the connections already in the fixture, so a change to the fixture's links
 * shifts the expected indexes.
 */
#include "CompileFixtures.h"

#include <gtest/gtest.h>

using namespace zbtest;

namespace
{
using Edit = std::function<void (Package&)>;

// Returns a reference into the package, so an edit through it changes what gets compiled.
Json& voice (Package& p) { return p.graph["voice"]; }

// Both helpers append, so the fixture's own entries keep their indexes. The first link added to
// the voice section is therefore number 2 and the next one number 3.
void addVoiceNode (Package& p, const Json& n) { voice (p)["nodes"].push_back (n); }
void addVoiceLink (Package& p, const Json& c) { voice (p)["connections"].push_back (c); }

// One row of a table. The edit is a std::function because some rows capture helper lambdas, which
// a plain function pointer could not hold.
struct Case
{
    // Printed when the comparison fails, as the rows share one line of checking code.
    const char* what;
    Edit edit;
    std::string expected;
};

// Takes the row range as pointers, with end one past the last row, so tables of different length
// can share it.
void run (const Case* begin, const Case* end)
{
    for (auto c = begin; c != end; ++c)
    {
        // A new package for each row keeps the edits of earlier rows out of the result.
        Package p;
        p.instrument();
        c->edit (p);
        EXPECT_EQ (compileFailure (p), c->expected) << c->what;
    }
}

// Connection location of the next voice connection (two are in the fixture already).
const std::string C2 = "graph.voice.connections[2]";
} // namespace

// Covers the checks on sections, node ids, types and parameter values. An id must be unique across
// sections: adding a second "amp" to voice is reported at graph.main.amp, because the voice nodes
// are taken first and the one in main is then the repeat. A reserved type is refused with or
// without its version, while an unknown version of an existing type, such as osc@2, counts as an
// unknown type.
TEST (GraphCompiler, KindSectionsAndNodes)
{
    // Parameter rows go through type before range: octave 1.5 fails as not an integer, while 4 is
    // an integer and fails against -3..3. The last row adds 200 voice and 60 main links, which
    // with the fixture's three makes 263, above the limit of 256 although neither section passes
    // it alone. Their nodes do not exist, so the expected text also shows that the total is
    // checked before any link is resolved.
    const Case cases[] = {
        { "instrument without voice", [] (Package& p)
          { p.graph.erase ("voice"); },
          "graph: an instrument needs a voice section" },
        { "effect with voice", [] (Package& p)
          { p.manifest["kind"] = "effect"; p.manifest["io"]["midiIn"] = false; },
          "graph.voice: an effect has no voice section" },
        { "id in two sections", [] (Package& p)
          { addVoiceNode (p, node ("amp", "gain@1")); },
          "graph.main.amp: node id is used twice" },
        { "reserved note", [] (Package& p)
          { addVoiceNode (p, node ("note", "gain@1")); },
          "graph.voice.note: node id is reserved" },
        { "reserved cc", [] (Package& p)
          { addVoiceNode (p, node ("cc", "gain@1")); },
          "graph.voice.cc: node id is reserved" },
        { "reserved main", [] (Package& p)
          { addVoiceNode (p, node ("main", "gain@1")); },
          "graph.voice.main: node id is reserved" },
        { "reserved type", [] (Package& p)
          { addVoiceNode (p, node ("f", "ladder@1")); },
          "graph.voice.f: 'ladder@1' is reserved for a later engine" },
        { "reserved type without version", [] (Package& p)
          { addVoiceNode (p, node ("f", "comb")); },
          "graph.voice.f: 'comb' is reserved for a later engine" },
        { "unknown version", [] (Package& p)
          { addVoiceNode (p, node ("o", "osc@2")); },
          "graph.voice.o: unknown node type 'osc@2'" },
        { "section not allowed", [] (Package& p)
          { addVoiceNode (p, node ("r", "reverb@1")); },
          "graph.voice.r: reverb@1 is not allowed in the voice section" },
        { "unknown param", [] (Package& p)
          { voice (p)["nodes"][0]["params"] = Json ({ { "shape", 1 } }); },
          "graph.voice.osc1.params.shape: osc@1 has no param 'shape'" },
        { "int given a fraction", [] (Package& p)
          { voice (p)["nodes"][0]["params"] = Json ({ { "octave", 1.5 } }); },
          "graph.voice.osc1.params.octave: must be an integer" },
        { "int outside", [] (Package& p)
          { voice (p)["nodes"][0]["params"] = Json ({ { "octave", 4 } }); },
          "graph.voice.osc1.params.octave: is outside -3.000000..3.000000" },
        { "float given text", [] (Package& p)
          { voice (p)["nodes"][0]["params"] = Json ({ { "fine", "x" } }); },
          "graph.voice.osc1.params.fine: must be a number" },
        { "enum given a number", [] (Package& p)
          { voice (p)["nodes"][0]["params"] = Json ({ { "wave", 2 } }); },
          "graph.voice.osc1.params.wave: must be one of the options" },
        { "enum given no option", [] (Package& p)
          { voice (p)["nodes"][0]["params"] = Json ({ { "wave", "pulse" } }); },
          "graph.voice.osc1.params.wave: 'pulse' is not an option" },
        { "bool given a number", [] (Package& p)
          { addVoiceNode (p, node ("lfo1", "lfo@1", { { "retrigger", 1 } })); },
          "graph.voice.lfo1.params.retrigger: must be true or false" },
        { "sampler without slot", [] (Package& p)
          { addVoiceNode (p, node ("smp", "sampler@1")); },
          "graph.voice.smp: 'slot' (sample slot) is required" },
        { "sampler with an undeclared slot", [] (Package& p)
          { addVoiceNode (p, node ("smp", "sampler@1", { { "slot", "kick" } })); },
          "graph.voice.smp.params.slot: is not a sample slot in the manifest" },
        { "too many connections in all", [] (Package& p)
          { for (int i = 0; i < 200; ++i) addVoiceLink (p, wire ("x.y", "z.w")); for (int i = 0; i < 60; ++i) p.graph["main"]["connections"].push_back (wire ("x.y", "z.w")); },
          "graph: more than 256 connections" },
    };
    // The ends come from the array itself, so a new row is picked up without a count to update.
    run (std::begin (cases), std::end (cases));
}

// Covers how the two ends of a connection are resolved and which extras each kind may carry. Cv
// needs an amount and may have an id, while audio may have neither.
TEST (GraphCompiler, Connections)
{
    // Adds a cv source and a node with an audio input, so a row needs only the link under test.
    // Both nodes are valid, and the link is the first one added, which gives it the location C2.
    const auto withLfo = [] (Package& p, const Json& c)
    {
        addVoiceNode (p, node ("lfo1", "lfo@1"));
        addVoiceNode (p, node ("filter", "svf@1"));
        addVoiceLink (p, c);
    };
    // Puts an lfo outside the voice section, to be reached only through the "mod:" prefix. The
    // link itself still goes into voice and so is again at C2.
    const auto withModLfo = [] (Package& p, const Json& c)
    {
        p.graph["mod"] = Json::parse (R"({"nodes": [{"id": "lfo2", "type": "lfo@1"}]})");
        addVoiceLink (p, c);
    };

    // Rows that add to main expect index 1, because the fixture has one connection there. In "id
    // used twice" the first "vib" is accepted at 2 and the second is refused at 3. A connection
    // with an id has it in brackets after the location, and that id may not match a node either,
    // as with osc1. Controller numbers must be digits only: "cc.07x" and "cc." give the same
    // message as 128, the first number past the range.
    const Case cases[] = {
        { "audio into a parameter", [=] (Package& p)
          { withLfo (p, wire ("osc1.out", "filter.cutoff")); },
          C2 + ": svf@1 has no audio input 'cutoff'" },
        { "cv without amount", [=] (Package& p)
          { withLfo (p, wire ("lfo1.out", "osc1.pitch")); },
          C2 + ": cv connections need an amount" },
        { "cv into a bind parameter", [=] (Package& p)
          { withLfo (p, cv ("lfo1.out", "osc1.wave", 1)); },
          C2 + ": osc@1.wave cannot be modulated" },
        { "cv into no parameter", [=] (Package& p)
          { withLfo (p, cv ("lfo1.out", "osc1.nope", 1)); },
          C2 + ": osc@1 has no param 'nope'" },
        { "audio with amount", [=] (Package& p)
          { withLfo (p, cv ("osc1.out", "filter.in", 1)); },
          C2 + ": audio connections take no amount" },
        { "mod node without prefix", [=] (Package& p)
          { withModLfo (p, cv ("lfo2.out", "osc1.pitch", 1)); },
          C2 + ": node 'lfo2' is in the mod section; use 'mod:lfo2.out'" },
        { "prefix inside mod", [] (Package& p)
          { p.graph["mod"] = Json::parse (R"({"nodes": [{"id": "lfo2", "type": "lfo@1"}, {"id": "lfo3", "type": "lfo@1"}], "connections": [{"from": "mod:lfo2.out", "to": "lfo3.rate", "amount": 1}]})"); },
          "graph.mod.connections[0]: 'mod:' references are for the voice and main sections" },
        { "prefix on a voice node", [=] (Package& p)
          { withLfo (p, cv ("mod:lfo1.out", "osc1.pitch", 1)); },
          C2 + ": node 'lfo1' is in the voice section" },
        { "main node as a voice source", [=] (Package& p)
          { withLfo (p, wire ("amp.out", "filter.in")); },
          C2 + ": node 'amp' is in the main section" },
        { "into another section", [=] (Package& p)
          { withLfo (p, wire ("osc1.out", "amp.in")); },
          C2 + ": 'amp' is in the main section; connections stay inside one section" },
        { "unknown source node", [=] (Package& p)
          { withLfo (p, wire ("ghost.out", "filter.in")); },
          C2 + ": unknown node 'ghost'" },
        { "unknown target node", [=] (Package& p)
          { withLfo (p, wire ("osc1.out", "ghost.in")); },
          C2 + ": unknown node 'ghost'" },
        { "unknown output", [=] (Package& p)
          { withLfo (p, wire ("osc1.sig", "filter.in")); },
          C2 + ": node 'osc1' (osc@1) has no output 'sig'" },
        { "no port", [=] (Package& p)
          { withLfo (p, wire ("osc1", "filter.in")); },
          C2 + ": 'osc1' must be <node>.<port>" },
        { "empty target node", [=] (Package& p)
          { withLfo (p, wire ("osc1.out", ".in")); },
          C2 + ": '.in' must be <node>.<port>" },
        { "voice source in main", [] (Package& p)
          { p.graph["main"]["connections"].push_back (cv ("note.vel", "amp.gain", 1)); },
          "graph.main.connections[1]: 'note.vel' is only available in the voice section" },
        { "cc 128", [=] (Package& p)
          { withLfo (p, cv ("cc.128", "osc1.pitch", 1)); },
          C2 + ": 'cc.128': CC numbers are 0..127" },
        { "cc with a letter", [=] (Package& p)
          { withLfo (p, cv ("cc.07x", "osc1.pitch", 1)); },
          C2 + ": 'cc.07x': CC numbers are 0..127" },
        { "cc without digits", [=] (Package& p)
          { withLfo (p, cv ("cc.", "osc1.pitch", 1)); },
          C2 + ": 'cc.': CC numbers are 0..127" },
        { "input in an instrument", [] (Package& p)
          { p.graph["main"]["connections"].push_back (wire ("input", "amp.in")); },
          "graph.main.connections[1]: 'input' is only available in the main section of an effect" },
        { "voices in the voice section", [=] (Package& p)
          { withLfo (p, wire ("voices", "filter.in")); },
          C2 + ": 'voices' is only available in the main section of an instrument" },
        { "id of a node", [=] (Package& p)
          { withLfo (p, cv ("lfo1.out", "osc1.pitch", 1, "osc1")); },
          C2 + " (osc1): connection id 'osc1' is not unique among nodes and connections" },
        { "id used twice", [=] (Package& p)
          { withLfo (p, cv ("lfo1.out", "osc1.pitch", 1, "vib")); addVoiceLink (p, cv ("lfo1.out", "osc1.fine", 1, "vib")); },
          "graph.voice.connections[3] (vib): connection id 'vib' is not unique among nodes and connections" },
        { "id on audio", [=] (Package& p)
          { auto c = wire ("osc1.out", "filter.in"); c["id"] = "wire"; withLfo (p, c); },
          C2 + " (wire): only cv connections may have an id (their amount is bindable)" },
    };
    run (std::begin (cases), std::end (cases));
}

// Covers faults that show only once the single connections are valid: loops, section outputs and
// the choice of amp envelope.
TEST (GraphCompiler, CyclesOutputsAndEnvelope)
{
    // Adds two plain gain nodes and then the links in the order given. That order matters, since
    // it decides which link closes the loop and how the message spells the path.
    const auto gains = [] (Package& p, std::vector<Json> links)
    {
        addVoiceNode (p, node ("gain1", "gain@1"));
        addVoiceNode (p, node ("gain2", "gain@1"));
        for (auto& l : links)
            addVoiceLink (p, l);
    };
    // The first two rows hold the same loop with its links swapped, and the path in the message
    // turns from gain1 -> gain2 to gain2 -> gain1. A self loop names its node at both ends. The
    // output rows separate a missing port, a node from another section and a port that carries cv.
    // For the envelope, a missing node and one of the wrong type get the same message.
    const Case cases[] = {
        { "loop without delay", [=] (Package& p)
          { gains (p, { wire ("gain1.out", "gain2.in"), wire ("gain2.out", "gain1.in") }); },
          "graph: cycle without a delay@1 through gain1 -> gain2" },
        { "loop the other way round", [=] (Package& p)
          { gains (p, { wire ("gain2.out", "gain1.in"), wire ("gain1.out", "gain2.in") }); },
          "graph: cycle without a delay@1 through gain2 -> gain1" },
        { "self loop", [=] (Package& p)
          { gains (p, { wire ("gain1.out", "gain1.in") }); },
          "graph: cycle without a delay@1 through gain1 -> gain1" },
        { "cv closing a cycle", [] (Package& p)
          {
              // Two lfos that modulate each other's rate form a loop without any audio link.
              addVoiceNode (p, node ("la", "lfo@1"));
              addVoiceNode (p, node ("lb", "lfo@1"));
              addVoiceLink (p, cv ("la.out", "lb.rate", 1));
              // This link closes the loop and is number 3 in the section. A cv loop is reported at
              // the connection, whereas an audio loop is reported for the graph with its path.
              addVoiceLink (p, cv ("lb.out", "la.rate", 1));
          },
          "graph.voice.connections[3]: a cv connection cannot close a cycle; only audio feedback through a delay@1 is allowed" },
        { "main output input in an instrument", [] (Package& p)
          { p.graph["main"]["output"] = "input"; },
          "graph.main.output: 'input' is only available in the main section of an effect" },
        { "voice output of another section", [] (Package& p)
          { voice (p)["output"] = "amp.out"; },
          "graph.voice.output: 'amp' is not a node in the voice section" },
        { "voice output is cv", [] (Package& p)
          { voice (p)["output"] = "env.out"; },
          "graph.voice.output: env.out is not an audio output" },
        { "voice output without port", [] (Package& p)
          { voice (p)["output"] = "vca"; },
          "graph.voice.output: 'vca' must be <node>.<port>" },
        { "amp envelope is an lfo", [] (Package& p)
          { addVoiceNode (p, node ("lfo1", "lfo@1")); voice (p)["config"]["ampEnv"] = "lfo1"; },
          "graph.voice.config.ampEnv: 'lfo1' must be an adsr@1 node in the voice section" },
        { "amp envelope missing", [] (Package& p)
          { voice (p)["config"]["ampEnv"] = "nope"; },
          "graph.voice.config.ampEnv: 'nope' must be an adsr@1 node in the voice section" },
    };
    run (std::begin (cases), std::end (cases));
}

// Fixes the order of the phases: nodes, connections, cycles, outputs, then bindings. Each row
// contains two faults and expects the message of the earlier phase, so moving a check in the
// compiler changes the text a row gets.
TEST (GraphCompiler, EarlierPhasesFireFirst)
{
    // The faults are placed so that their position in the document cannot explain the result. In
    // the first row the bad link is connection 0 and the bad node is appended last, yet the node
    // is reported. The final row puts both faults on one node: "env" exists already and osc@9 is
    // unknown, and the repeated id wins.
    const Case cases[] = {
        // A bad node beats a bad connection written before it.
        { "node before connection", [] (Package& p)
          { voice (p)["connections"][0]["to"] = "ghost.in"; addVoiceNode (p, node ("x", "osc@9")); },
          "graph.voice.x: unknown node type 'osc@9'" },
        // A bad connection beats a bad output and a cycle.
        { "connection before output", [] (Package& p)
          { voice (p)["output"] = "nope.out"; voice (p)["connections"][0]["from"] = "osc1.sig"; },
          "graph.voice.connections[0]: node 'osc1' (osc@1) has no output 'sig'" },
        // A cycle beats the outputs.
        { "cycle before output", [] (Package& p)
          { voice (p)["output"] = "nope.out"; addVoiceLink (p, wire ("vca.out", "vca.in")); },
          "graph: cycle without a delay@1 through vca -> vca" },
        // Outputs beat bindings.
        { "output before bindings", [] (Package& p)
          { voice (p)["output"] = "nope.out"; p.graph["bindings"][0]["param"] = "nope"; },
          "graph.voice.output: 'nope' is not a node in the voice section" },
        // A repeated id is judged before the type.
        { "used twice before the type", [] (Package& p)
          { addVoiceNode (p, node ("env", "osc@9")); },
          "graph.voice.env: node id is used twice" },
    };
    run (std::begin (cases), std::end (cases));
}
