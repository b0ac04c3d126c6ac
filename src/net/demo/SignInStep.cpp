/*
 * Takes one account through a whole device sign-in: start, wait for approval, profile, an
 * authenticated call, an upload and the sign-out. The AuthManager works in the background and
 * announces its changes to a StateLog, while this thread pumps messages until the state it needs
 * has arrived. The token store is read directly at several points, so the result does not rest on
 * the manager's word alone. Once the manager is running, every way out goes through the finish
 * lambda, which undoes the setup in a fixed order.
 */
#include "DemoSupport.h"

#include "net/api/ApiClient.h"
#include "net/auth/AuthManager.h"

namespace demo
{
namespace
{
    juce::String describeUser (const juce::var& user)
    {
        return user["name"].toString() + " <" + user["email"].toString() + ">";
    }

    /** One line per announced change; repeats of the same state and user are not news. */
    struct StateLog
    {
        // The last line heard, kept to detect repeats.
        juce::String last;
        // The newest announcement as received; the waits in deviceSignIn read it.
        juce::var latest;

        void heard (const juce::var& state)
        {
            // Stored before the repeat check, so the waits see an announcement even when nothing
            // is printed for it.
            latest = state;
            auto line = "   state: " + state["state"].toString();

            if (state["state"] == "pending")
                line << " (code " << state["code"].toString() << ")";
            if (state["user"].isObject())
                line << ", user " << describeUser (state["user"]);
            if (state["message"].toString().isNotEmpty())
                line << ", message \"" << state["message"].toString() << "\"";

            // The whole text is compared, so the same state with a new code, user or message still
            // counts as news.
            if (line != last)
                say (line);

            last = line;
        }
    };

    /** Uploads a small file to the library as the signed-in user and checks what the service
        says it received; "" when all of it arrived, else what went wrong. */
    juce::String uploadNotes (zb::net::AuthManager& auth, const juce::File& work)
    {
        // The file is written anew each time, so its digest can be compared with the one the
        // service reports.
        const auto notes = work.getChildFile ("session-notes.txt");
        if (! notes.replaceWithText ("Demo session: C3, G3, C4, E4 on Demo Saw, cutoff sweeping up.\n"))
            return "cannot write " + notes.getFullPathName();

        juce::StringPairArray fields;
        fields.set ("title", "Session notes");
        fields.set ("kind", "note");
        const juce::StringArray tags { "demo", "notes" };
        const auto mime = zb::net::mimeTypeFor (notes.getFullPathName());

        zb::net::Response answer;
        onWorker ([&]
                  { answer = zb::net::uploadToLibrary (auth, notes, mime, fields, tags); });

        // A body that is not JSON parses to a void value, and looking up a name in that gives void
        // again, so a broken answer ends in the status check below.
        const auto got = juce::JSON::parse (answer.body);
        // juce::var's [] on an index reads past a missing array: check the shape first.
        const auto files = got["files"];
        const auto file = files.isArray() && files.size() > 0 ? files[0] : juce::var();
        say ("   uploadToLibrary " + notes.getFileName() + " (" + mime + ", " + juce::String (notes.getSize()) + " bytes): status "
             + juce::String (answer.status));

        if (answer.status != 201 || ! file.isObject())
            return "the upload answered " + juce::String (answer.status) + " " + answer.body.substring (0, 120);

        // The part names in the order the service lists them; they are printed but not judged.
        juce::StringArray order;
        if (auto* names = got["order"].getArray())
            for (auto& name : *names)
                order.add (name.toString());
        // The content type must match as well as the digest: the right bytes under another type
        // count as different.
        const bool same = file["sha256"].toString() == sha256Of (notes) && file["contentType"].toString() == mime;
        say ("   the service received the parts " + order.joinIntoString (", ") + "; the file "
             + (same ? juce::String ("arrived whole (same SHA-256)") : juce::String ("differs from what was sent")));

        if (! same)
            return "the uploaded file differs from what was sent";
        // Checks the form data apart from the file: the title, and the number of tags, which must
        // be the 2 sent above.
        if (got["fields"]["title"] != "Session notes" || got["tags"].size() != 2)
            return "the upload's fields or tags did not arrive";
        return {};
    }
} // namespace

Outcome deviceSignIn (const Setup& setup)
{
    // Outside scripts/with-keyring the store would be the user's own keyring.
    if (zb::net::getEnv ("ZB_IN_KEYRING") != "1")
        return { false, "not run: the sign-in needs the private keyring of scripts/with-keyring" };

    auto services = zb::net::AuthServices::platform();
    // A handle of our own on the store, used to look for the token before the sign-in, after it
    // and after the sign-out.
    const auto store = services.store;
    const bool keyring = zb::net::SecretServiceStore::isReachable();
    say (keyring ? "   the sign-in is kept in the Secret Service (this run's private keyring)"
                 : "   no Secret Service answers: the sign-in is kept in memory only");

    // The step ends by signing out and expects an empty store, so it must not begin with a sign-in
    // that it did not make.
    if (store->load().isFound())
        return { false, "the private keyring already holds a sign-in" };

    auto auth = zb::net::AuthManager::create (zb::net::AuthConfig::fromEnvironment(), true, services);
    // Paired with the release in finish.
    auth->retain();
    say ("   issuer " + auth->config().issuer + ", API " + auth->config().apiBase);

    StateLog log;
    // The callback refers to the local log, so the listener has to be removed before this function
    // returns.
    const int listener = auth->addListener ([&log] (juce::var state)
                                            { log.heard (state); });

    // Void means that no answer has come yet; the callback replaces it with either the sign-in
    // details or an error.
    juce::var started;
    auth->startDeviceSignIn ([&started] (juce::var answer)
                             { started = answer; });
    pumpUntil ([&]
               { return ! started.isVoid(); },
               15000);

    // Every return below goes through here. The order matters: end the sign-in, hear the last
    // announcement, remove the listener, release, wait for the jobs, and only then drop the
    // manager.
    auto finish = [&] (Outcome result)
    {
        // A step that failed half-way still leaves nobody signed in.
        if (! result.ok && auth->getState() != zb::net::AuthState::signedOut)
        {
            // The failure may have come while the sign-in was pending or after it was completed,
            // so both calls are made.
            auth->cancelSignIn();
            auth->signOut();
        }

        // Let the last announcement arrive before the listener goes.
        pumpUntil ([&]
                   { return log.latest["state"] == zb::net::toText (auth->getState()); },
                   2000);
        auth->removeListener (listener);
        auth->release();
        // The manager's jobs hold it; this thread lets them end before it goes.
        pumpUntil ([&]
                   { return auth->waitForWorkers (0); },
                   10000);
        auth.reset();
        return result;
    };

    // Still void here means that the 15 s ran out without an answer.
    if (started.isVoid() || started["error"].toString().isNotEmpty())
        return finish ({ false, "the sign-in did not start: " + started["error"].toString() });

    say ("   sign-in started: open " + started["url"].toString() + " and enter the code " + started["code"].toString()
         + " (valid " + started["expiresIn"].toString() + " s); the stand-in approves it by itself");

    const auto pollsStarted = juce::Time::getMillisecondCounterHiRes();
    // Waits for any state other than pending, so a refusal ends the wait as quickly as an
    // approval. After 20 s without a change, the check below reports the state as pending.
    pumpUntil ([&]
               { return auth->getState() != zb::net::AuthState::pending; },
               20000);

    if (auth->getState() != zb::net::AuthState::signedIn)
        return finish ({ false, "the sign-in ended " + juce::String (zb::net::toText (auth->getState())) + ": " + auth->getStateObject()["message"].toString() });

    // Being signed in does not yet mean that the profile is there, so this waits separately for an
    // announcement that carries a user.
    pumpUntil ([&]
               { return log.latest["user"].isObject(); },
               10000);
    const auto user = auth->getStateObject()["user"];

    if (! user.isObject())
        return finish ({ false, "signed in, but the account profile never arrived" });

    say ("   signed in as " + describeUser (user) + " after " + juce::String (secondsSince (pollsStarted), 1) + " s of polling");
    say (store->load().isFound() ? "   the keyring holds the refresh token now (its value is never shown)"
                                 : "   the keyring holds no refresh token");
    if (! store->load().isFound())
        return finish ({ false, "the refresh token was not stored" });

    zb::net::Response account;
    // callApi blocks, so it runs on a worker while this thread goes on dispatching messages.
    onWorker ([&]
              {
                  zb::net::ApiCall call;
                  call.path = "/api/account";
                  call.timeoutMs = 10000;
                  account = zb::net::callApi (*auth, call, {}, nullptr); });

    // As with the upload, a body that is not JSON leaves this void, and the isObject check catches
    // it.
    const auto apiUser = juce::JSON::parse (account.body)["user"];
    say ("   callApi GET /api/account (with the access token): status " + juce::String (account.status)
         + (apiUser.isObject() ? ", user " + describeUser (apiUser) + ", id " + apiUser["id"].toString() : juce::String()));

    if (account.status != 200 || ! apiUser.isObject())
        return finish ({ false, "the authenticated call answered " + juce::String (account.status) });

    const auto upload = uploadNotes (*auth, setup.work);
    if (upload.isNotEmpty())
        return finish ({ false, upload });

    auth->signOut();
    // Waits for the announcement and for the background jobs, so that the store is read only once
    // the sign-out work has ended.
    pumpUntil ([&]
               { return log.latest["state"] == "signed-out" && auth->waitForWorkers (0); },
               10000);

    // Asked of the store itself: a manager that reports signed out is not enough if the token is
    // still kept.
    const bool gone = ! store->load().isFound();
    say (gone ? "   signed out: the keyring entry is deleted and the refresh token was sent for revocation"
              : "   signed out, but the keyring still holds the refresh token");

    if (auth->getState() != zb::net::AuthState::signedOut || ! gone)
        return finish ({ false, "the sign-out did not clear the sign-in" });

    // The user value was fetched before the sign-out, so the name can still be printed here.
    return finish ({ true, "pending, signed in as " + user["name"].toString() + ", /api/account 200, upload 201, signed out" });
}

} // namespace demo
