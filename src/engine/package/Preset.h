#pragma once

#include "package/Manifest.h"
#include "package/PackageFiles.h"
#include "package/ParamValue.h"

#include <string>
#include <utility>
#include <vector>

namespace zb
{
struct PresetSample
{
    bool reset = true; ///< no hash given: the slot returns to the manifest's default asset
    std::string hash;
    std::string name;
};

struct Preset
{
    std::string id;
    std::string name;
    std::vector<std::pair<std::string, ParamValue>> values; ///< manifest parameters only, raw scalars, file order
    std::vector<std::pair<std::string, PresetSample>> samples; ///< file order
};

/** Reads "presets/<id>.json" for every listed preset id, in list order; throws LoadError. */
std::vector<Preset> parsePresets (const PackageFiles& files, const Manifest& manifest);
} // namespace zb
