/*
 * Holds a refresh token in memory behind a mutex, and settles once per process which store the
 * free functions at the end use. Those functions pass on the bare token, so their caller sees the
 * same empty string for a missing entry and for an unreadable one.
 */
#include "net/auth/CredentialStore.h"

namespace zb::net
{
StoredToken MemoryCredentialStore::load()
{
    std::lock_guard<std::mutex> guard (lock);

    if (token.isEmpty())
        return {};

    return { StoredToken::Status::found, token };
}

bool MemoryCredentialStore::store (const juce::String& refreshToken)
{
    std::lock_guard<std::mutex> guard (lock);
    token = refreshToken;
    return true;
}

bool MemoryCredentialStore::clear()
{
    std::lock_guard<std::mutex> guard (lock);
    token.clear();
    return true;
}

std::shared_ptr<CredentialStore> CredentialStore::platformDefault()
{
    // A static local is initialised once even when threads race here, so the probe and the log
    // line aren't repeated.
    static const std::shared_ptr<CredentialStore> chosen = []() -> std::shared_ptr<CredentialStore>
    {
        if (SecretServiceStore::isReachable())
            return std::make_shared<SecretServiceStore>();

        juce::Logger::writeToLog ("Sign-in: no system keyring is available, so your sign-in is kept only until Zembroline closes.");
        return std::make_shared<MemoryCredentialStore>();
    }();

    return chosen;
}

juce::String loadStoredRefreshToken()
{
    return CredentialStore::platformDefault()->load().token;
}

bool storeRefreshToken (const juce::String& refreshToken)
{
    return CredentialStore::platformDefault()->store (refreshToken);
}

void clearStoredRefreshToken()
{
    CredentialStore::platformDefault()->clear();
}

} // namespace zb::net
