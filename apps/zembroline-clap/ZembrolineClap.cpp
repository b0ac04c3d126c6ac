// The CLAP bundle's one plug-in and its entry point.
#include "clap/ClapEntry.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace zb::clap
{
const PluginInfo& pluginInfo()
{
    // The id is stored in every host project that uses the plug-in: never change it.
    static const char* const features[] = { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_UTILITY, CLAP_PLUGIN_FEATURE_STEREO, nullptr };
    static const PluginInfo info {
        "com.zembroline.zembroline",
        "Zembroline",
        "Zembroline",
        "https://zembroline.com",
        "1.0.0",
        "AI music-production assistant that passes audio through",
        features,
        createPluginFilter,
    };
    return info;
}
} // namespace zb::clap

ZB_CLAP_EXPORT_ENTRY
