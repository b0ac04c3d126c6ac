#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zb
{
/** Stored numbers: these values appear in compiled graphs and are compared by the runtime. */
enum class ParamType : int
{
    Float = 0,
    Int = 1,
    Bool = 2,
    Enum = 3,
    Sample = 4 ///< any type text other than float, int, bool and enum
};

enum class ParamAccess : int
{
    Static = 0, ///< fixed in the graph
    Bind = 1, ///< driven by manifest parameters (also any unrecognised access text)
    Cv = 2 ///< bindable and modulatable by cv connections
};

enum class CvUnit : int
{
    None = 0,
    Oct = 1, ///< modulation multiplies by 2^sum
    St = 2,
    Ct = 3,
    DB = 4,
    Ms = 5,
    Percent = 6,
    Linear = 7
};

struct PortDef
{
    std::string name;
    bool isCv = false; ///< kind "cv"; otherwise the port carries audio
    bool bipolar = false; ///< polarity "bipolar"
    bool polarityFromParam = false; ///< polarity "param:<name>": follows one of the node's parameters
};

struct ParamDef
{
    std::string name;
    ParamType type = ParamType::Float;
    double min = 0.0, max = 1.0;
    double def = 0.0; ///< default; enum: option index, bool: 0 or 1
    std::vector<std::string> options; ///< enum only
    std::string unit;
    ParamAccess access = ParamAccess::Bind;
    CvUnit cvUnit = CvUnit::None;
    bool audioRate = false; ///< rate "a": a value per sample
    std::string defaultText; ///< enum: the default option's text
};

struct NodeDef
{
    std::string type;
    std::vector<std::string> sections;
    std::vector<PortDef> inputs; ///< index = input port index
    std::vector<PortDef> outputs; ///< index = output port index
    std::vector<ParamDef> params; ///< index = parameter index of the type

    bool allowedIn (const std::string& section) const;
    int inputIndex (const std::string& port) const; ///< -1 when absent
    int outputIndex (const std::string& port) const; ///< -1 when absent
    int paramIndex (const std::string& param) const; ///< -1 when absent
};

struct SourceDef
{
    std::string name;
    bool isCv = false;
    std::string section;
    bool bipolar = false;
};

/** The compiled-in node reference ("zb-nodes/1", profile "rt1") parsed into records. */
struct EngineProfile
{
    std::string name;
    std::map<std::string, NodeDef> nodes;
    std::map<std::string, SourceDef> sources;
    std::vector<std::string> reservedGraphKeys;
    std::vector<std::string> reservedNodeTypes;

    const NodeDef* findNode (const std::string& type) const; ///< nullptr when absent
};

/** The one profile of the process, built on first use (thread-safe), immutable afterwards. */
const EngineProfile& engineProfile();

/** Builds a profile from a node reference text; throws the JSON library's errors. May allocate. */
EngineProfile parseEngineProfile (std::string_view referenceText);

/** The node reference document exactly as compiled in (CRLF line ends). */
std::string_view nodeReferenceText();
} // namespace zb
