#pragma once

#include "package/ParamValue.h"

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace zb
{
struct NodeSpec
{
    std::string id;
    std::string type; ///< for example "osc@1"
    std::string section; ///< "mod", "voice" or "main"
    std::vector<std::pair<std::string, ParamValue>> params; ///< file order
};

struct ConnectionSpec
{
    std::string id; ///< empty when none
    std::string from;
    std::string to;
    std::string section;
    bool hasAmount = false;
    double amount = 0.0;
};

/** The defaults are the values used when the document has no voice section. */
struct VoiceConfig
{
    int voices = 8;
    int mode = 0; ///< 0 poly, 1 mono, 2 legato
    double glide = 0.0; ///< milliseconds
    bool glideAlways = false;
    double bendRange = 2.0; ///< semitones
    bool stealQuietest = false;
    std::string ampEnv;
};

/** How a manifest parameter value becomes a target value. */
struct ValueMap
{
    enum Curve : int
    {
        none = 0,
        linear = 1,
        log = 2,
        exp = 3,
        db = 4,
        step = 5,
        enumTable = 6
    };

    int curve = none;
    double from[2] { 0.0, 1.0 };
    double to[2] { 0.0, 1.0 };
    int steps = 2;
    std::map<std::string, ParamValue> table;
};

struct BindingTargetSpec
{
    std::string target; ///< "<node>.<port>" or "<connection id>.amount"
    ValueMap map;
};

struct BindingSpec
{
    std::string param;
    std::vector<BindingTargetSpec> targets;
};

/** The graph part of a parsed package, read from "dsp/graph.json". */
struct GraphDocument
{
    bool hasMod = false;
    bool hasVoice = false;
    std::vector<NodeSpec> nodes; ///< sections mod, voice, main; file order within
    std::vector<ConnectionSpec> connections; ///< same order
    std::string voiceOutput;
    std::string mainOutput;
    VoiceConfig voiceConfig;
    std::vector<BindingSpec> bindings;
};

/** Reads and shape-checks a graph document; throws LoadError. May allocate. */
GraphDocument parseGraphDocument (const nlohmann::ordered_json& root);

/** Reads one value map at location; throws LoadError. */
ValueMap parseMap (const nlohmann::ordered_json& value, const std::string& location);
} // namespace zb
