/*
 * Resolves the text references of a graph document, such as "osc.out", "cc.74" or "mod:lfo.out",
 * to source records with indexes, and throws LoadError for one that is malformed, unknown or used
 * in the wrong section. resolveSource serves connections and tries the fixed names before it looks
 * up a node. resolveSectionOutput serves the section outputs, is stricter about what it takes, and
 * hands over to resolveSource only for "input" and "voices". Both need the nodes to be compiled
 * already, since they read the context's node index.
 */
#include "graph/CompileContext.h"
#include "package/LoadError.h"

#include <algorithm>

namespace zb
{
// Splits at the first dot, so "a.b.c" gives "a" and "b.c". Text without a dot, ".out" and "osc."
// are refused, so both parts are never empty.
std::pair<std::string, std::string> parsePortRef (const std::string& text, const std::string& location)
{
    const auto dot = text.find ('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == text.size())
        throw LoadError (location, "'" + text + "' must be <node>.<port>");
    return { text.substr (0, dot), text.substr (dot + 1) };
}

ResolvedSource resolveSource (const CompileContext& context, const std::string& R, const std::string& sec, const std::string& L)
{
    const bool instrument = context.plugin.manifest.isInstrument;
    ResolvedSource result;
    auto& ref = result.ref;

    static const std::pair<const char*, int> voiceSources[] = {
        { "note.pitch", SourceRef::notePitch }, { "note.vel", SourceRef::noteVel }, { "note.gate", SourceRef::noteGate }, { "note.random", SourceRef::noteRandom }
    };
    for (const auto& [name, kind] : voiceSources)
        if (R == name)
        {
            // Note values exist per voice, so the other sections cannot read them.
            if (sec != "voice")
                throw LoadError (L, "'" + R + "' is only available in the voice section");
            ref.kind = kind;
            return result;
        }

    static const std::pair<const char*, int> globalSources[] = {
        { "bend", SourceRef::bend }, { "modwheel", SourceRef::modwheel }, { "pressure", SourceRef::pressure }
    };
    for (const auto& [name, kind] : globalSources)
        if (R == name)
        {
            ref.kind = kind;
            return result;
        }

    if (R.rfind ("cc.", 0) == 0)
    {
        const auto digits = R.substr (3);
        // The length and digit tests come before stoi, which could throw its own exception on
        // other text. "cc.074" is accepted as 74, while "cc.128" and "cc." are refused.
        const bool ok = ! digits.empty() && digits.size() <= 3 && std::all_of (digits.begin(), digits.end(), [] (char c)
                                                                               { return c >= '0' && c <= '9'; })
                        && std::stoi (digits) <= 127;
        if (! ok)
            throw LoadError (L, "'" + R + "': CC numbers are 0..127");
        ref.kind = SourceRef::midiCc;
        ref.cc = std::stoi (digits);
        return result;
    }

    if (R == "input")
    {
        // An instrument has "voices" in this place, so each plugin kind has one of the two
        // main-section sources.
        if (sec != "main" || instrument)
            throw LoadError (L, "'input' is only available in the main section of an effect");
        ref.kind = SourceRef::input;
        result.audio = true;
        return result;
    }

    if (R == "voices")
    {
        if (sec != "main" || ! instrument)
            throw LoadError (L, "'voices' is only available in the main section of an instrument");
        ref.kind = SourceRef::voices;
        result.audio = true;
        return result;
    }

    std::string rest = R;
    // A plain reference must stay in its own section. The prefix switches the expected section to
    // mod: "mod:lfo.out" looks for "lfo.out" there.
    std::string wanted = sec;
    if (R.rfind ("mod:", 0) == 0)
    {
        if (sec == "mod")
            throw LoadError (L, "'mod:' references are for the voice and main sections");
        rest = R.substr (4);
        wanted = "mod";
    }

    const auto [nodeId, port] = parsePortRef (rest, L);
    const auto it = context.nodeIndex.find (nodeId);
    if (it == context.nodeIndex.end())
        throw LoadError (L, "unknown node '" + nodeId + "'");
    const auto& node = context.graph.nodes[(size_t) it->second];
    // Ids are unique across sections, so the lookup can find a node from another one. For a mod
    // node the message shows the prefixed form to write.
    if (node.section != wanted)
    {
        if (node.section == "mod")
            throw LoadError (L, "node '" + nodeId + "' is in the mod section; use 'mod:" + nodeId + "." + port + "'");
        throw LoadError (L, "node '" + nodeId + "' is in the " + node.section + " section");
    }
    const int output = node.def->outputIndex (port);
    if (output < 0)
        throw LoadError (L, "node '" + nodeId + "' (" + node.type + ") has no output '" + port + "'");

    ref.kind = SourceRef::nodeOutput;
    ref.node = it->second;
    ref.port = output;
    result.audio = ! node.def->outputs[(size_t) output].isCv;
    return result;
}

// sec is both the section the node must belong to and part of the error location. No "mod:" prefix
// is handled here, so a section's output comes from its own nodes.
SourceRef resolveSectionOutput (const CompileContext& context, const std::string& R, const std::string& sec, bool sourcesAllowed)
{
    const auto L = "graph." + sec + ".output";
    // When sources are not allowed, "voices" goes on to parsePortRef and fails there for lack of a
    // dot.
    if (sourcesAllowed && (R == "input" || R == "voices"))
        return resolveSource (context, R, "main", L).ref;

    const auto [nodeId, port] = parsePortRef (R, L);
    const auto* node = context.findNode (nodeId);
    if (node == nullptr || node->section != sec)
        throw LoadError (L, "'" + nodeId + "' is not a node in the " + sec + " section");
    const int output = node->def->outputIndex (port);
    // A cv output is refused as well, since a section hands on audio.
    if (output < 0 || node->def->outputs[(size_t) output].isCv)
        throw LoadError (L, R + " is not an audio output");

    SourceRef ref;
    ref.kind = SourceRef::nodeOutput;
    ref.node = context.nodeIndex.at (nodeId);
    ref.port = output;
    return ref;
}

} // namespace zb
