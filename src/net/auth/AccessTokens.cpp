#include "net/auth/AuthManager.h"

#include "net/http/CloudService.h"
#include "net/text/ForeignJson.h"

namespace zb::net
{
namespace
{
    constexpr juce::int64 refreshMarginMs = 60000;
    constexpr const char* rejectedMessage = "You were signed out. Sign in again to keep working.";

    juce::var messageInfo (const juce::String& text)
    {
        auto* info = new juce::DynamicObject();
        info->setProperty ("message", text);
        return juce::var (info);
    }

    bool hasProperty (const juce::var& object, const char* name)
    {
        auto* o = object.getDynamicObject();
        return o != nullptr && o->hasProperty (name) && ! o->getProperty (name).isMethod();
    }
} // namespace

juce::String AuthManager::getAccessToken (bool force)
{
    if (! force)
    {
        std::lock_guard<std::mutex> guard (stateLock);

        if (accessToken.isNotEmpty() && accessExpiresAtMs - services.now() > refreshMarginMs)
            return accessToken;
    }

    std::lock_guard<std::mutex> refreshGuard (refreshLock);
    juce::String token;

    {
        // Another thread may have refreshed while this one waited for refreshLock.
        std::lock_guard<std::mutex> guard (stateLock);

        if (! force && accessToken.isNotEmpty() && accessExpiresAtMs - services.now() > refreshMarginMs)
            return accessToken;

        token = refreshToken;
    }

    if (token.isEmpty() || configuration.clientId.isEmpty())
        return {};

    auto result = refresh (token);

    if (result == RefreshResult::rejected)
    {
        // Another instance may have rotated or replaced the token meanwhile; try that one once.
        auto stored = services.store->load();

        if (stored.isFound() && stored.token != token)
        {
            {
                std::lock_guard<std::mutex> guard (stateLock);
                refreshToken = stored.token;
            }

            result = refresh (stored.token);
        }

        if (result == RefreshResult::rejected)
        {
            {
                std::lock_guard<std::mutex> guard (stateLock);

                // The rejected token is no longer this instance's: a sign-out or a newer
                // sign-in came in meanwhile and is not undone here.
                if (refreshToken != (stored.isFound() && stored.token != token ? stored.token : token))
                    return {};

                refreshToken.clear();
                accessToken.clear();
                accessExpiresAtMs = 0;
                user = juce::var();
            }

            // An unreadable store may hold a newer token of another instance: leave it there.
            if (stored.status != StoredToken::Status::unreadable)
                services.store->clear();

            {
                std::lock_guard<std::mutex> guard (stateLock);
                lastStoredToken.clear();
            }

            setState (AuthState::signedOut, messageInfo (rejectedMessage));
            return {};
        }
    }

    if (result != RefreshResult::ok)
        return {};

    std::lock_guard<std::mutex> guard (stateLock);
    return accessToken;
}

HttpRequest AuthManager::issuerPost (const char* path, const juce::StringPairArray& form)
{
    HttpRequest request;
    request.method = "POST";
    request.url = juce::URL (configuration.issuer + path);
    request.body = formEncode (form);
    request.contentType = cloud::formContentType;
    request.registry = &registry;
    return request;
}

AuthManager::RefreshResult AuthManager::refresh (const juce::String& token)
{
    juce::StringPairArray form;
    form.set ("grant_type", cloud::refreshTokenGrant);
    form.set ("refresh_token", token);
    form.set ("client_id", configuration.clientId);
    form.set ("resource", configuration.apiResource);

    auto request = issuerPost (cloud::tokenPath, form);
    request.registry = nullptr;

    // No registry: shutdown leaves a refresh to finish by itself, so a token the issuer has
    // just rotated is never lost half-way. Only the end of the process cuts it short.
    request.cancelFlag = &lifetime->exiting;
    const auto response = services.sendWithRetry (request);
    const auto answer = parseForeignJson (response.body);

    if (response.status >= 200 && response.status <= 299 && hasProperty (answer, "access_token"))
    {
        const auto expiresIn = hasProperty (answer, "expires_in") ? (juce::int64) (int) answer["expires_in"]
                                                                  : (juce::int64) cloud::defaultAccessTokenLifetimeSeconds;
        const auto rotated = answer["refresh_token"].toString();

        {
            std::lock_guard<std::mutex> guard (stateLock);

            // Signed out (or signed in anew) while the request ran: these tokens belong to a
            // sign-in that has ended, and storing them would undo the sign-out everywhere.
            if (refreshToken != token)
                return RefreshResult::failed;

            accessToken = answer["access_token"].toString();
            accessExpiresAtMs = services.now() + expiresIn * 1000;

            if (rotated.isNotEmpty())
                refreshToken = rotated;
        }

        if (rotated.isNotEmpty() && rotated != token)
            storeAndRemember (rotated);

        return RefreshResult::ok;
    }

    return cloud::rejectsRefreshToken (response.status, answer["error"].toString()) ? RefreshResult::rejected
                                                                                    : RefreshResult::failed;
}

void AuthManager::storeAndRemember (const juce::String& token)
{
    // Only a write that landed is remembered: remembering a failed one would make the next
    // store check see the old entry as another instance's change and sign this one out.
    if (services.store->store (token))
    {
        std::lock_guard<std::mutex> guard (stateLock);
        lastStoredToken = token;
    }
}

} // namespace zb::net
