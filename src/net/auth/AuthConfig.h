#pragma once

#include <juce_core/juce_core.h>

namespace zb::net
{
/** Where the sign-in and the cloud API live. A plain record, fixed once the sign-in manager is
    built and read without a lock by any thread. */
struct AuthConfig
{
    /** Base of "/device/auth", "/token" and "/token/revocation"; no trailing "/". */
    juce::String issuer;

    /** Sent as the form field "resource" of the device-authorization and token requests. */
    juce::String apiResource;

    /** Base of every API path; no trailing "/". */
    juce::String apiBase;

    /** The sign-in application's client id; empty means sign-in is not configured. */
    juce::String clientId;

    juce::String scope { "openid profile email offline_access" };

    /** The build-time defaults with ZEMBROLINE_LOGTO_CLIENT_ID, ZEMBROLINE_LOGTO_ISSUER,
        ZEMBROLINE_API_RESOURCE and ZEMBROLINE_API_BASE applied when they are set and not empty. */
    static AuthConfig fromEnvironment();

    /** The build-time defaults alone (the maker's hosts). */
    static AuthConfig defaults();
};

/** The value of an environment variable; "" when it is not set or empty. */
juce::String getEnv (const char* name);

} // namespace zb::net
