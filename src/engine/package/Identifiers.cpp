/*
 * Checks identifiers against fixed patterns, which whole matches over the entire text, so a valid
 * piece inside a longer string is not enough.
 */
#include "package/Identifiers.h"

#include <regex>

namespace zb
{
namespace
{
    // Built at library load, read-only afterwards: safe from any number of loading threads.
    const std::regex pluginIdPattern ("^zbp_[a-z0-9]{8,24}$");
    // Accepts 1.0.10 but not 01.0.0 or 1.0; the number of digits is not limited.
    const std::regex versionPattern ("^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)$");
    const std::regex paramIdPattern ("^[a-z][a-z0-9_]{0,31}$");
    // Unlike parameter and node ids, these may begin with a digit and take hyphens, not
    // underscores.
    const std::regex presetIdPattern ("^[a-z0-9][a-z0-9-]{0,47}$");
    const std::regex nodeIdPattern ("^[a-z][a-z0-9_]{0,23}$");

    bool whole (const std::regex& pattern, const std::string& text) { return std::regex_match (text, pattern); }
} // namespace

bool isPluginId (const std::string& text) { return whole (pluginIdPattern, text); }
bool isVersion (const std::string& text) { return whole (versionPattern, text); }
bool isParamId (const std::string& text) { return whole (paramIdPattern, text); }
bool isPresetId (const std::string& text) { return whole (presetIdPattern, text); }
bool isNodeId (const std::string& text) { return whole (nodeIdPattern, text); }
} // namespace zb
