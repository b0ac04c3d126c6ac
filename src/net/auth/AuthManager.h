#pragma once

#include "net/auth/AuthConfig.h"
#include "net/auth/CredentialStore.h"
#include "net/http/RequestRegistry.h"
#include "net/http/RetryExecutor.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace zb::net
{
/** The sign-in state. The numbers are part of the page's contract. */
enum class AuthState
{
    signedOut = 0,
    pending = 1,
    signedIn = 2
};

/** "signed-out", "pending" or "signed-in". */
const char* toText (AuthState state) noexcept;

/** Wall-clock milliseconds since 1970; every token expiry uses it. */
juce::int64 nowMs();

/** What the sign-in manager reaches outside itself. The product uses platform(); tests replace
    the clock, the sleeps and the store so that timing is checked without waiting. */
struct AuthServices
{
    /** Where the refresh token lives. */
    std::shared_ptr<CredentialStore> store;

    /** Wall clock in milliseconds since 1970. */
    std::function<juce::int64()> now;

    /** One 100 ms slice of the device-flow wait between polls. */
    std::function<void (int milliseconds)> sleep;

    /** One attempt (polls and revocation). */
    std::function<Response (const HttpRequest&)> sendOnce;

    /** An attempt with the retries of the executor (profile, refresh, device authorization). */
    std::function<Response (const HttpRequest&)> sendWithRetry;

    /** Period of the credential watch. */
    int watchPeriodMs = 5000;

    /** The platform's store, the system clock, real sleeps and the real transport. */
    static AuthServices platform();
};

/** The process-wide sign-in manager: configuration, sign-in state, access and refresh tokens,
    the account profile, the device sign-in and the 5000 ms watch of the credential store that
    keeps every instance on the machine signed in to the same account.

    Every member may be called from any thread unless its comment says otherwise; listeners are
    always called on the message thread. Nothing here may be called from the audio thread. */
class AuthManager : public juce::Timer, public std::enable_shared_from_this<AuthManager>
{
public:
    /** The process-wide manager, built on first use from the environment with the credential
        watch on. It stays alive as long as a job of its own still runs. */
    static AuthManager& instance();

    /** A manager of its own (tests, tools). The watch timer runs only while a message loop
        exists. */
    static std::shared_ptr<AuthManager> create (AuthConfig config, bool watchStore, AuthServices services);

    ~AuthManager() override;

    /** Counts one user. The first retain after the last release re-arms the manager. */
    void retain();

    /** The last release shuts the manager down: the watch stops, running sign-ins are voided and
        their requests aborted after a second. Never blocks. */
    void release();

    /** Listeners get the auth state object on the message thread after every announced change. */
    int addListener (std::function<void (juce::var)> listener);
    void removeListener (int id);

    AuthState getState() const;

    /** {state, [code, url, completeUrl, expiresIn], [user], [message], configured}. */
    juce::var getStateObject() const;

    const AuthConfig& config() const noexcept { return configuration; }

    /** A usable access token, refreshed first when forced or when it expires within 60 s;
        "" when there is no usable sign-in. Blocks on the network: worker threads only. */
    juce::String getAccessToken (bool force);

    /** Reads the account of the signed-in user and announces it. Blocks: worker threads only. */
    void fetchProfile();

    /** Ends the sign-in on this machine and revokes the refresh token in the background.
        Returns at once. */
    void signOut();

    /** Starts the device sign-in; the callback gets {code, url, completeUrl, expiresIn} or
        {error} on the message thread (at once on this thread when sign-in isn't configured).
        Returns at once. */
    void startDeviceSignIn (std::function<void (juce::var)> callback);

    /** Voids a running sign-in; a pending state ends (back to the earlier sign-in, if any). */
    void cancelSignIn();

    /** Follows the shared credential: adopts a token stored by another instance, signs out when
        it was deleted. Blocks: worker threads only (the watch runs it on a job of its own). */
    void checkStore();

    /** Waits up to timeoutMs for the manager's jobs to finish; true when none is running.
        Blocks: never on the message thread. */
    bool waitForWorkers (int timeoutMs) const;

    /** Message thread: spawns the store check. */
    void timerCallback() override;

private:
    AuthManager (AuthConfig config, bool watchStore, AuthServices services);

    enum class RefreshResult
    {
        ok = 0,
        rejected = 1,
        failed = 2
    };

    struct Lifetime
    {
        std::atomic<bool> shuttingDown { false };
        std::atomic<int> runningJobs { 0 };

        /** Threads started by shutdown to abort requests that outlast a second. */
        std::atomic<int> runningWatchers { 0 };

        /** Set once when the process ends; cancels even the refresh, which shutdown leaves. */
        std::atomic<bool> exiting { false };
    };

    /** Aborts every request of the manager and waits briefly for its jobs; runs in the process's
        exit handlers, before those of the transport's libraries. */
    void endAtExit();
    static void endEveryManagerAtExit();
    static void registerForExit (const std::shared_ptr<AuthManager>& manager);

    void setState (AuthState newState, const juce::var& info);

    /** setState only while the sign-in of this generation is still the current one; the check
        and the change are one step under stateLock. */
    bool setStateIfCurrent (int signInGeneration, AuthState newState, const juce::var& info);

    /** The state a sign-in falls back to when it ends without a grant: signed in again when the
        earlier sign-in's tokens are still held, else signed out. stateLock held. */
    AuthState stateAfterUnfinishedSignIn() const;

    /** Reads the stored token and starts the watch and the start-up job; runs once, right
        after construction (a job needs shared ownership of the manager). */
    void start();

    void notify();
    void spawn (std::function<void()> job);
    void shutdown();
    void startWatch();

    RefreshResult refresh (const juce::String& token);
    /** A form-encoded POST to one of the issuer's endpoints, aborted through the registry. */
    HttpRequest issuerPost (const char* path, const juce::StringPairArray& form);
    void storeAndRemember (const juce::String& token);
    void deviceSignInWorker (int signInGeneration, std::function<void (juce::var)> callback);
    void pollDeviceToken (const juce::String& deviceCode, int interval, int lifetimeSeconds, int signInGeneration);
    void deliver (std::function<void (juce::var)> callback, juce::var answer);

    const AuthConfig configuration;
    const AuthServices services;

    mutable std::mutex stateLock;
    AuthState state = AuthState::signedOut;
    juce::var pendingInfo;
    juce::var user;
    juce::String message;
    juce::String accessToken;
    juce::int64 accessExpiresAtMs = 0;
    juce::String refreshToken;
    std::map<int, std::function<void (juce::var)>> listeners;
    int nextListenerId = 1;
    juce::String lastStoredToken;

    std::mutex refreshLock;
    std::atomic<int> generation { 0 };

    std::mutex lifecycleLock;
    int users = 0;
    bool watchStore = false;
    int shutdownEpoch = 0;

    std::shared_ptr<Lifetime> lifetime = std::make_shared<Lifetime>();
    RequestRegistry registry;

    JUCE_DECLARE_NON_COPYABLE (AuthManager)
};

} // namespace zb::net
