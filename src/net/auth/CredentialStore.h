#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>

namespace zb::net
{
/** What a read of the credential store found. A failed read is not "no token": the sign-in
    manager must not sign the user out because the keyring was briefly unreachable. */
struct StoredToken
{
    enum class Status
    {
        found,
        none,
        unreadable
    };

    Status status = Status::none;
    juce::String token;

    bool isFound() const noexcept { return status == Status::found; }
};

/** The one persistent entry of the sign-in: the refresh token, shared by every instance and
    build of the product that the user runs on this machine (target "Zembroline Plugin",
    user "refresh_token"). Every member may be called from any thread and may block briefly:
    never on the audio thread. */
class CredentialStore
{
public:
    virtual ~CredentialStore() = default;

    /** Reads the entry; an entry of 0 bytes counts as none. */
    virtual StoredToken load() = 0;

    /** Writes the entry, replacing an earlier one; false when the write failed, in which case
        the earlier entry is left as it was. */
    virtual bool store (const juce::String& refreshToken) = 0;

    /** Deletes the entry; a missing entry is no error. False when the delete failed. */
    virtual bool clear() = 0;

    /** The store of this machine: the Secret Service when one is reachable, otherwise the
        process-wide memory store (said once in the log). Chosen on first use. */
    static std::shared_ptr<CredentialStore> platformDefault();
};

/** Keeps the token for this process only; used where no system keyring is reachable and in
    tests. Nothing is ever written to disk. */
class MemoryCredentialStore final : public CredentialStore
{
public:
    StoredToken load() override;
    bool store (const juce::String& refreshToken) override;
    bool clear() override;

private:
    std::mutex lock;
    juce::String token;
};

/** The entry in the freedesktop Secret Service (gnome-keyring, KWallet) through libsecret. */
class SecretServiceStore final : public CredentialStore
{
public:
    StoredToken load() override;
    bool store (const juce::String& refreshToken) override;
    bool clear() override;

    /** True when a Secret Service answers on the session bus. Never starts a bus of its own. */
    static bool isReachable();

private:
    std::mutex lock;
};

/** The three operations on the platform's store (platformDefault). */
juce::String loadStoredRefreshToken();
bool storeRefreshToken (const juce::String& refreshToken);
void clearStoredRefreshToken();

} // namespace zb::net
