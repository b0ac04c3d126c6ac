/*
 * Runs the device sign-in as a job of the manager: it asks the issuer for a code, hands that to
 * the caller, then polls the token endpoint until a grant, a refusal or the deadline. The number
 * drawn from generation at the start ties the steps together. A newer sign-in, a cancel or a
 * sign-out raises it, and the worker compares its own number before it changes the state, fills
 * the token fields or sends a poll, so an outdated worker drops out. After a grant the profile is
 * fetched before the signed-in state is announced.
 */
#include "net/auth/AuthManager.h"

#include "net/http/CloudService.h"
#include "net/text/ForeignJson.h"

namespace zb::net
{
namespace
{
    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto* o = new juce::DynamicObject();

        for (auto& [name, value] : properties)
            o->setProperty (name, value);

        return juce::var (o);
    }

    // A var that holds no object, such as a body that is a bare string, answers false, so callers
    // needn't check the type first.
    bool hasProperty (const juce::var& v, const char* name)
    {
        auto* o = v.getDynamicObject();
        return o != nullptr && o->hasProperty (name);
    }

    int intOr (const juce::var& v, const char* name, int fallback)
    {
        return hasProperty (v, name) ? (int) v[name] : fallback;
    }

    /** The seconds a Retry-After in its delta-seconds form asks for; 0 when there is none. */
    juce::int64 askedWaitSeconds (const Response& response)
    {
        // A Retry-After given as a date contains letters and yields 0, which leaves the wait to
        // the doubling alone.
        const auto text = response.headers.getValue ("Retry-After", {}).trim();
        if (text.isEmpty() || ! text.containsOnly ("0123456789"))
            return 0;

        // Judged on the digits: a long run read as a number would wrap around.
        const auto digits = text.trimCharactersAtStart ("0");
        // Leading zeros are gone by now, so "0000000005" gives 5, while ten or more significant
        // digits are capped at 999999999.
        return digits.length() > 9 ? (juce::int64) 999999999 : digits.getLargeIntValue();
    }
} // namespace

void AuthManager::startDeviceSignIn (std::function<void (juce::var)> callback)
{
    if (configuration.clientId.isEmpty())
    {
        if (callback)
            callback (object ({ { "error", "This build has no Zembroline sign-in app configured (ZEMBROLINE_LOGTO_CLIENT_ID)." } }));

        return;
    }

    // Raising the number voids a sign-in that is still running, so its polling loop ends at its
    // next check.
    const int signInGeneration = ++generation;
    spawn ([this, signInGeneration, callback = std::move (callback)]() mutable
           { deviceSignInWorker (signInGeneration, std::move (callback)); });
}

void AuthManager::deliver (std::function<void (juce::var)> callback, juce::var answer)
{
    if (! callback)
        return;

    // The message may run after the manager is gone, so the lambda shares ownership of the flags
    // and doesn't touch this.
    auto life = lifetime;
    juce::MessageManager::callAsync ([callback = std::move (callback), answer, life]
                                     {
                                         if (! life->shuttingDown.load())
                                             callback (answer); });
}

void AuthManager::deviceSignInWorker (int signInGeneration, std::function<void (juce::var)> callback)
{
    juce::StringPairArray form;
    form.set ("client_id", configuration.clientId);
    form.set ("scope", configuration.scope);
    form.set ("resource", configuration.apiResource);

    const auto request = issuerPost (cloud::deviceAuthPath, form);

    const auto response = services.sendWithRetry (request);
    const auto answer = parseForeignJson (response.body);

    // A 2xx answer without a device_code counts as a failure too, since there would be nothing to
    // poll with.
    if (response.status < 200 || response.status > 299 || ! hasProperty (answer, "device_code"))
    {
        auto detail = hasProperty (answer, "error_description") ? answer["error_description"].toString()
                                                                : answer["error"].toString();

        if (detail.isEmpty())
            detail = juce::String (response.status);

        const auto sentence = response.status == 0 ? juce::String (errors::noConnection)
                                                   : "Sign-in couldn't start: " + detail;
        deliver (std::move (callback), object ({ { "error", sentence } }));
        return;
    }

    const auto url = answer["verification_uri"].toString();
    const auto lifetimeSeconds = intOr (answer, "expires_in", cloud::defaultDeviceCodeLifetimeSeconds);
    const auto info = object ({ { "code", answer["user_code"].toString() },
                                { "url", url },
                                { "completeUrl", hasProperty (answer, "verification_uri_complete") ? answer["verification_uri_complete"].toString() : url },
                                { "expiresIn", lifetimeSeconds } });

    if (! setStateIfCurrent (signInGeneration, AuthState::pending, info))
        return;

    deliver (std::move (callback), info);
    // The interval is at least 1 second; an issuer that sent 0 would otherwise be polled without a
    // pause.
    pollDeviceToken (answer["device_code"].toString(),
                     juce::jmax (1, intOr (answer, "interval", cloud::defaultPollIntervalSeconds)),
                     lifetimeSeconds,
                     signInGeneration);
}

void AuthManager::pollDeviceToken (const juce::String& deviceCode, int interval, int lifetimeSeconds, int signInGeneration)
{
    // A sign-in that ends without a grant goes back to the earlier sign-in when this instance
    // still holds it; otherwise to signed out. Only while it is still the current sign-in.
    auto end = [this, signInGeneration] (const juce::String& text)
    {
        juce::var info;

        if (text.isNotEmpty())
            info = object ({ { "message", text } });

        // The fallback is worked out in a scope of its own because setStateIfCurrent takes
        // stateLock itself, and std::mutex can't be locked twice by one thread.
        AuthState next;

        {
            std::lock_guard<std::mutex> guard (stateLock);
            next = stateAfterUnfinishedSignIn();
        }

        setStateIfCurrent (signInGeneration, next, info);
    };

    // Widened before the multiplication, as a lifetime above 2147483 seconds would overflow an int
    // in milliseconds.
    const auto deadline = services.now() + (juce::int64) lifetimeSeconds * 1000;

    juce::StringPairArray form;
    form.set ("grant_type", cloud::deviceCodeGrant);
    form.set ("device_code", deviceCode);
    form.set ("client_id", configuration.clientId);
    form.set ("resource", configuration.apiResource);

    const auto request = issuerPost (cloud::tokenPath, form);

    // A poll that got no answer (timed out, or no connection) and a busy issuer (429, 503) make
    // the polls half as frequent each time, as RFC 8628 asks of a client; a Retry-After that asks
    // for longer is waited for. No wait reaches past the deadline, so the interval need not grow
    // beyond the code's lifetime.
    const auto longestInterval = (juce::int64) juce::jmax (1, lifetimeSeconds);
    juce::int64 intervalSeconds = interval;
    auto pollLessOften = [&] (juce::int64 atLeastSeconds)
    {
        // From 5 seconds, failed polls give 10, 20, 40; a Retry-After of 60 then gives max(80, 60)
        // = 80, and a code that lives 600 seconds caps the result at 600.
        intervalSeconds = juce::jmin (longestInterval, juce::jmax (intervalSeconds * 2, atLeastSeconds));
    };

    juce::var granted;

    for (;;)
    {
        if (services.now() >= deadline)
            return end ("expired");

        // With 3.2 seconds left and an interval of 5, the wait is 3200 ms: one last poll goes out
        // around the deadline before the loop reports "expired".
        const auto waitMs = juce::jmin (intervalSeconds * 1000, deadline - services.now());

        // Sleeping in slices lets a cancel take effect within about 100 ms instead of a whole
        // interval; a wait of 250 ms is slept as 100, 100 and 50.
        for (juce::int64 waited = 0; waited < waitMs; waited += 100)
        {
            if (generation.load() != signInGeneration)
                return;

            services.sleep ((int) juce::jmin ((juce::int64) 100, waitMs - waited));
        }

        // Catches a cancel during the last slice, which the loop's own check comes too early to
        // see.
        if (generation.load() != signInGeneration)
            return;

        const auto response = services.sendOnce (request);
        const auto answer = parseForeignJson (response.body);

        if (response.status >= 200 && response.status <= 299 && hasProperty (answer, "access_token"))
        {
            granted = answer;
            break;
        }

        // No whole answer: nothing in it can be trusted, and the issuer may be overloaded.
        if (response.error.isNotEmpty())
        {
            pollLessOften (0);
            continue;
        }

        const auto error = answer["error"].toString();

        if (error == "authorization_pending")
            continue;

        if (error == "slow_down")
        {
            // The longer interval stays for the rest of this sign-in: 5 seconds become 10, and a
            // second slow_down makes it 15.
            intervalSeconds += 5;
            continue;
        }

        if (error == "access_denied")
            return end ("Sign-in was cancelled in the browser");

        if (error == "expired_token")
            return end ("expired");

        // Tested after the named errors, so a 429 that carries slow_down adds 5 seconds and one
        // that carries access_denied ends the sign-in.
        if (response.status == 429 || response.status == 503)
        {
            pollLessOften (askedWaitSeconds (response));
            continue;
        }

        const auto detail = hasProperty (answer, "error_description") ? answer["error_description"].toString() : error;
        return end ("Sign-in failed: " + detail);
    }

    const auto newRefreshToken = granted["refresh_token"].toString();

    {
        std::lock_guard<std::mutex> guard (stateLock);

        // Checked again under the lock because the poll may have taken a while. signOut raises the
        // number before it takes this lock, so it either stops the grant here or clears these
        // fields afterwards.
        if (generation.load() != signInGeneration)
            return;

        accessToken = granted["access_token"].toString();
        accessExpiresAtMs = services.now() + (juce::int64) intOr (granted, "expires_in", cloud::defaultAccessTokenLifetimeSeconds) * 1000;
        refreshToken = newRefreshToken;
        // The old profile may belong to another account than the new tokens.
        user = juce::var();
    }

    if (newRefreshToken.isNotEmpty())
        storeAndRemember (newRefreshToken);

    // Uses the access token set above. It runs before the state change so that the signed-in
    // announcement can already carry the user; a failed profile request doesn't hold up the
    // sign-in.
    fetchProfile();
    setStateIfCurrent (signInGeneration, AuthState::signedIn, {});
}

void AuthManager::cancelSignIn()
{
    // Raised before the state is looked at, so a sign-in still waiting for its device code, when
    // the state isn't pending yet, is voided as well.
    ++generation;
    AuthState next;

    {
        std::lock_guard<std::mutex> guard (stateLock);

        if (state != AuthState::pending)
            return;

        next = stateAfterUnfinishedSignIn();
    }

    setState (next, {});
}

} // namespace zb::net
