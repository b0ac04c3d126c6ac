/*
 * Answers the host's first calls on the bundle: entryGetFactory() yields the one static factory,
 * which lists a single plug-in and creates instances of it. initCount gates both steps, so an init
 * must come before asking for the factory or creating a plug-in.
 */
#include "clap/ClapEntry.h"

#include "clap/ClapInstance.h"

#include <cstring>

namespace zb::clap
{
namespace
{
    int initCount = 0;

    const clap_plugin_descriptor_t& descriptor()
    {
        const auto& info = pluginInfo();
        // Built on the first call and kept, so hosts can hold the pointer; it copies only the text
        // pointers from pluginInfo().
        static const clap_plugin_descriptor_t d {
            ZB_CLAP_VERSION_INIT,
            info.id,
            info.name,
            info.vendor,
            info.url,
            "",
            "",
            info.version,
            info.description,
            info.features,
        };
        return d;
    }

    uint32_t pluginCount (const clap_plugin_factory_t*) { return 1; }

    const clap_plugin_descriptor_t* pluginDescriptor (const clap_plugin_factory_t*, uint32_t index)
    {
        return index == 0 ? &descriptor() : nullptr;
    }

    const clap_plugin_t* createPlugin (const clap_plugin_factory_t*, const clap_host_t* host, const char* pluginId)
    {
        if (initCount == 0 || host == nullptr || pluginId == nullptr || std::strcmp (pluginId, descriptor().id) != 0
            || ! clap_version_is_compatible (host->clap_version))
            return nullptr;
        return ClapInstance::create (host, pluginInfo(), descriptor());
    }

    const clap_plugin_factory_t factory { pluginCount, pluginDescriptor, createPlugin };
} // namespace

// The host's main thread calls these, once each or in balanced pairs.
bool entryInit (const char*)
{
    ++initCount;
    return true;
}

void entryDeinit()
{
    // An unmatched deinit must not take the count to -1, which would pass the zero checks and make
    // the next init yield 0.
    if (initCount > 0)
        --initCount;
}

const void* entryGetFactory (const char* factoryId)
{
    if (initCount == 0 || factoryId == nullptr || std::strcmp (factoryId, CLAP_PLUGIN_FACTORY_ID) != 0)
        return nullptr;
    return &factory;
}
} // namespace zb::clap
