#pragma once

#include <string>

namespace zb
{
/** Whole-text checks of the identifiers a package carries. The plug-in id, version, preset
    and slot ids later become parts of file and entry names, so anything that builds a name
    from them should check them here first. Patterns are compiled once, at library load. */
bool isPluginId (const std::string& text); ///< "zbp_" then 8..24 of [a-z0-9]
bool isVersion (const std::string& text); ///< three decimal numbers without leading zeros
bool isParamId (const std::string& text); ///< parameter and sample-slot ids
bool isPresetId (const std::string& text);
bool isNodeId (const std::string& text);
} // namespace zb
