#pragma once

#include "package/JsonReaders.h"
#include "package/PackageFiles.h"
#include "package/ParamValue.h"

#include <string>
#include <vector>

namespace zb
{
/** One host-visible manifest parameter. */
struct Parameter
{
    enum Type : int
    {
        typeFloat = 0,
        typeInt = 1,
        typeBool = 2,
        typeEnum = 3
    };

    enum Scale : int
    {
        scaleLinear = 0,
        scaleLog = 1,
        scaleExp = 2
    };

    std::string id;
    std::string name;
    std::string group;
    std::string unit = "none";
    std::string description;
    int type = typeFloat;
    int slot = 0; ///< host slot 1..64
    double min = 0.0, max = 1.0;
    double defaultValue = 0.0; ///< plain default, constrained; enum: option index; bool: 0 or 1
    std::vector<std::string> optionValues; ///< enum: identifiers used in presets and states
    std::vector<std::string> optionLabels; ///< enum: display labels
    int scale = scaleLinear;
    double step = 0.0;
    bool automatable = true;

    /** The plain value a preset or saved-state scalar stands for; throws LoadError at location. */
    double parseValue (const ParamValue& value, const std::string& location) const;

    /** NaN to default, clamp, round int/enum, bool at 0.5, snap a float to its step. Pure. */
    double constrain (double x) const;
};

struct SampleSlot
{
    std::string id;
    std::string name;
    std::string defaultEntry; ///< package entry of the default sample, empty when none
};

struct Manifest
{
    std::string id;
    std::string version;
    std::string name;
    std::string profile;
    bool isInstrument = false;
    std::vector<Parameter> parameters; ///< index = parameter index
    std::vector<SampleSlot> samples; ///< index = sample-slot index
    std::vector<std::string> presetIds;
    std::string defaultPreset;

    int findParameter (const std::string& id) const; ///< -1 when absent
    int findSampleSlot (const std::string& id) const; ///< -1 when absent
};

/** Reads one parameter at location; throws LoadError. */
Parameter parseParameter (const Json& value, const std::string& location);

/** Reads and checks "manifest.json" of a package; throws LoadError. */
Manifest parseManifest (const PackageFiles& files);
} // namespace zb
