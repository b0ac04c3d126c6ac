#pragma once

#include "clap/ClapAbi.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zb::clap
{
/** What a CLAP deliverable tells about its one plug-in. All texts live as long as the bundle. */
struct PluginInfo
{
    const char* id; ///< reverse-domain; hosts store it in projects, so it never changes
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const char* description;
    const char* const* features; ///< null-terminated
    juce::AudioProcessor* (*createProcessor)();
};

/** Defined once by each CLAP deliverable. */
const PluginInfo& pluginInfo();

/** The functions behind the bundle's clap_entry. */
bool entryInit (const char* pluginPath);
void entryDeinit();
const void* entryGetFactory (const char* factoryId);
} // namespace zb::clap

/** Defines the bundle's exported clap_entry; write it once in the deliverable's source, next to
    its pluginInfo(). The static libraries stay hidden, so the symbol must come from there. */
#define ZB_CLAP_EXPORT_ENTRY                                                                        \
    extern "C" __attribute__ ((visibility ("default"))) const clap_plugin_entry_t clap_entry = {    \
        ZB_CLAP_VERSION_INIT, zb::clap::entryInit, zb::clap::entryDeinit, zb::clap::entryGetFactory \
    };
