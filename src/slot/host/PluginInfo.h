#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace zbhost
{
/** The host's copy of one package parameter. */
struct ParamInfo
{
    int engineIndex = 0;
    int slot = 0; // 1..64, or 0 when the parameter sits behind no slot
    juce::String id, name, group, unit;
    int type = 0; // 0 float, 1 int, 2 bool, 3 enum
    juce::StringArray options; // enum option labels
};

/** The loaded package as the host sees it; an empty id means nothing is loaded. */
struct PluginInfo
{
    juce::String id;
    juce::String name; // manifest "name", possibly empty
    juce::String version;
    juce::String hash;
    bool instrument = true;
    int latency = 0;
    std::vector<ParamInfo> parameters; // engine order
    juce::StringArray presetNames;
    juce::var manifest, skin, layout;
};

} // namespace zbhost
