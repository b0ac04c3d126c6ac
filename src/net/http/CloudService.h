#pragma once

#include <juce_core/juce_core.h>

namespace zb::net
{
/** What the service layer relies on of the maker's cloud service: the API host (JSON over
    HTTPS) and the OpenID Connect issuer. Paths are relative to the configured API base and
    issuer URL; both bases are configuration. These values are the service's contract and
    must not change without it. */
namespace cloud
{
    // Issuer: every request is a form-encoded POST.
    inline constexpr const char* deviceAuthPath = "/device/auth";
    inline constexpr const char* tokenPath = "/token";
    inline constexpr const char* revocationPath = "/token/revocation";

    inline constexpr const char* deviceCodeGrant = "urn:ietf:params:oauth:grant-type:device_code";
    inline constexpr const char* refreshTokenGrant = "refresh_token";
    inline constexpr const char* scope = "openid profile email offline_access";
    inline constexpr const char* formContentType = "application/x-www-form-urlencoded";

    // Defaults for fields the issuer may leave out.
    inline constexpr int defaultDeviceCodeLifetimeSeconds = 600;
    inline constexpr int defaultPollIntervalSeconds = 5;
    inline constexpr int defaultAccessTokenLifetimeSeconds = 3600;

    // API host.
    inline constexpr const char* accountPath = "/api/account";
    inline constexpr const char* uploadPath = "/api/library/upload";
    inline constexpr const char* libraryStreamPrefix = "/api/library/stream/";
    inline constexpr const char* libraryPath = "/api/library";
    inline constexpr const char* mintUrlPath = "/api/library/mint-url";
    inline constexpr const char* streamUrlPath = "/api/library/stream-url";

    inline constexpr const char* clientHeader = "X-Zembroline-Client: plugin";
    inline constexpr const char* acceptJsonHeader = "Accept: application/json";
    inline constexpr const char* bearerPrefix = "Authorization: Bearer ";
    inline constexpr const char* jsonContentType = "application/json";
    inline constexpr const char* eventStreamContentType = "text/event-stream";

    /** True when the issuer's answer to a refresh-token grant rejects the refresh token itself
        (rather than failing for a passing reason): 400 or 401 with one of the three OAuth
        errors that mean the grant can never succeed. */
    inline bool rejectsRefreshToken (int status, const juce::String& oauthError)
    {
        return (status == 400 || status == 401)
               && (oauthError == "invalid_grant" || oauthError == "invalid_client" || oauthError == "unauthorized_client");
    }
} // namespace cloud

} // namespace zb::net
