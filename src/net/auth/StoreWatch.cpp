#include "net/auth/AuthManager.h"

namespace zb::net
{
void AuthManager::timerCallback()
{
    spawn ([this]
           { checkStore(); });
}

void AuthManager::checkStore()
{
    const auto stored = services.store->load();

    // A keyring that can't be read says nothing about the sign-in.
    if (stored.status == StoredToken::Status::unreadable)
        return;

    AuthState current;

    {
        std::lock_guard<std::mutex> guard (stateLock);

        if (stored.token == lastStoredToken)
            return;

        lastStoredToken = stored.token;
        current = state;
    }

    if (stored.token.isEmpty())
    {
        if (current == AuthState::signedOut)
            return;

        {
            std::lock_guard<std::mutex> guard (stateLock);
            refreshToken.clear();
            accessToken.clear();
            accessExpiresAtMs = 0;
            user = juce::var();
        }

        // A pending sign-in goes on; the earlier sign-in it would fall back to has ended.
        if (current == AuthState::signedIn)
            setState (AuthState::signedOut, {});

        return;
    }

    if (current == AuthState::signedIn)
        return;

    {
        // An access token left from an earlier sign-in belongs to the old refresh token.
        std::lock_guard<std::mutex> guard (stateLock);
        refreshToken = stored.token;
        accessToken.clear();
        accessExpiresAtMs = 0;
    }

    if (getAccessToken (false).isEmpty())
        return;

    // Signed in elsewhere: a device sign-in still running here must not sign in a second time.
    ++generation;
    fetchProfile();
    setState (AuthState::signedIn, {});
}

} // namespace zb::net
