/*
 * Lays environment variables over the build-time defaults to produce the sign-in and API settings;
 * a variable that is unset or empty leaves its default in place.
 */
#include "net/auth/AuthConfig.h"

#include <cstdlib>

namespace zb::net
{
juce::String getEnv (const char* name)
{
    if (const char* value = std::getenv (name))
        return juce::String::fromUTF8 (value);

    return {};
}

AuthConfig AuthConfig::defaults()
{
    AuthConfig config;
    config.issuer = ZB_DEFAULT_LOGTO_ISSUER;
    config.apiResource = ZB_DEFAULT_API_RESOURCE;
    config.apiBase = ZB_DEFAULT_API_BASE;
    config.clientId = ZB_DEFAULT_LOGTO_CLIENT_ID;
    return config;
}

AuthConfig AuthConfig::fromEnvironment()
{
    auto config = defaults();

    // Taken unchanged: a client id or issuer with blanks is the deployer's to fix.
    for (auto [name, field] : { std::pair { "ZEMBROLINE_LOGTO_CLIENT_ID", &config.clientId },
                                std::pair { "ZEMBROLINE_LOGTO_ISSUER", &config.issuer },
                                std::pair { "ZEMBROLINE_API_RESOURCE", &config.apiResource } })
    {
        auto value = getEnv (name);

        if (value.isNotEmpty())
            *field = value;
    }

    auto base = getEnv ("ZEMBROLINE_API_BASE");

    // apiUrl puts its own "/" between base and path, so every trailing one is removed here. A
    // value of nothing but slashes ends up empty and therefore keeps the default base.
    while (base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);

    if (base.isNotEmpty())
        config.apiBase = base;

    return config;
}

} // namespace zb::net
