/*
 * Reads the signed-in user's account and ends a sign-in. Both change the fields under stateLock
 * but keep network and store calls outside it, since those can block. Signing out works locally
 * first, then revokes the token in a job.
 */
#include "net/auth/AccountProfile.h"
#include "net/auth/AuthManager.h"
#include "net/http/CloudService.h"
#include "net/text/ForeignJson.h"

namespace zb::net
{
void AuthManager::fetchProfile()
{
    const auto token = getAccessToken (false);

    if (token.isEmpty())
        return;

    HttpRequest request;
    request.url = juce::URL (configuration.apiBase + cloud::accountPath);
    request.headers.add (cloud::bearerPrefix + token);
    request.headers.add (cloud::acceptJsonHeader);
    request.registry = &registry;

    const auto response = services.sendWithRetry (request);

    // On a failure the earlier profile stays and listeners hear nothing.
    if (response.status < 200 || response.status > 299)
        return;

    const auto profile = accountProfileFrom (parseForeignJson (response.body)["user"]);

    {
        std::lock_guard<std::mutex> guard (stateLock);
        user = profile;
    }

    notify();
}

void AuthManager::signOut()
{
    // Comes before the tokens are cleared, so a device sign-in that is granted meanwhile can't
    // fill them again.
    ++generation;
    juce::String revoked;

    {
        std::lock_guard<std::mutex> guard (stateLock);
        // Copied before the field is cleared, as the revocation job below still needs it.
        revoked = refreshToken;
        refreshToken.clear();
        accessToken.clear();
        accessExpiresAtMs = 0;
        user = juce::var();
    }

    services.store->clear();

    {
        std::lock_guard<std::mutex> guard (stateLock);
        lastStoredToken.clear();
    }

    setState (AuthState::signedOut, {});

    if (revoked.isEmpty())
        return;

    spawn ([this, revoked]
           {
               juce::StringPairArray form;
               form.set ("token", revoked);
               form.set ("token_type_hint", "refresh_token");
               form.set ("client_id", configuration.clientId);

               const auto request = issuerPost (cloud::revocationPath, form);

               // The answer changes nothing: the token is gone from this machine either way.
               services.sendOnce (request); });
}

} // namespace zb::net
