/*
 * Loads a package that is asked for by id, and reports the loaded package and the track.
 * loadRequested looks in the library for this host's kind, then for the other kind, and only then
 * starts a sync, whose listener tries the library again. Results are texts passed to done, empty
 * meaning success. The sign-in reference and the sync client are taken before the wait and given
 * back on each path that ends it.
 */
#include "slot/host/Host.h"

#include "slot/library/PluginLibrary.h"
#include "slot/sync/SyncService.h"

#include "net/SlotBus/Beacon.h"
#include "net/SlotBus/SlotFiles.h"
#include "net/auth/AuthManager.h"

namespace zbhost
{
juce::var Host::statusRecord() const
{
    const juce::ScopedLock sl (lock);
    // With nothing loaded the three values are those of an empty snapshot.
    return zb::slots::makeObject ({ { "pluginId", snapshot.id }, { "pluginName", snapshot.name }, { "version", snapshot.version } });
}

void Host::updateTrackProperties (const juce::AudioProcessor::TrackProperties& properties)
{
    if (slotBeacon == nullptr)
        return;
    // JUCE reports an unknown colour as transparent black.
    const bool hasColour = properties.colour != juce::Colour();
    slotBeacon->setTrack (properties.name, hasColour ? properties.colour.getARGB() : 0u, hasColour);
}

// Returns an empty text on success, the load's own error, or a sentence saying that the package is
// missing. That sentence uses the name if there is one, otherwise the id.
juce::String Host::tryLoadRequest (const juce::String& pluginId, const juce::String& version, const juce::String& name)
{
    const auto file = findLibraryPackage (instrument, pluginId, version);
    if (file.existsAsFile())
    {
        auto result = loadFile (file);
        if (result.isEmpty() && slotBeacon != nullptr)
            slotBeacon->dirty = true;
        return result;
    }
    return juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9c")) + (name.isNotEmpty() ? name : pluginId)
           + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9d isn\xe2\x80\x99t in this computer\xe2\x80\x99s Library yet"));
}

void Host::loadRequested (const juce::var& request, std::function<void (juce::String)> done)
{
    const auto pluginId = request.getProperty ("pluginId", {}).toString();
    const auto version = request.getProperty ("version", {}).toString();
    const auto name = request.getProperty ("name", {}).toString();

    if (pluginId.isEmpty())
        return done ("No plugin named");

    if (findLibraryPackage (instrument, pluginId, version).existsAsFile())
        return done (tryLoadRequest (pluginId, version, name));

    // Asked before any sync, since a package of the other kind cannot be loaded here however long
    // the user waits.
    if (findLibraryPackage (! instrument, pluginId, version).existsAsFile())
        return done (juce::String (juce::CharPointer_UTF8 (instrument ? "That\xe2\x80\x99s an effect: send it to a Zembroline FX"
                                                                      : "That\xe2\x80\x99s an instrument: send it to a Zembroline Instrument")));

    auto& auth = zb::net::AuthManager::instance();
    // Held from before the state is read, so every return below has to release it.
    auth.retain();
    if (auth.getState() != zb::net::AuthState::signedIn)
    {
        auth.release();
        return done (tryLoadRequest (pluginId, version, name) + ". Sign in to Zembroline to sync it.");
    }

    // Sync first; the sign-in reference and the client are held for the whole wait.
    auto& sync = SyncService::instance();
    sync.addClient();
    // The listener must know its own id to remove itself, but the id exists only once addListener
    // has returned. The shared integer is filled in then.
    auto listenerId = std::make_shared<int> (-1);
    *listenerId = sync.addListener ([this, token = std::weak_ptr<bool> (alive), listenerId, pluginId, version, name, done] (const SyncReport& report)
                                    {
        // Clean-up comes before the check of the token, so the client and the sign-in reference
        // are given back even if this host is gone. Nothing of the host may be touched until the
        // token is found alive and true.
        auto& service = SyncService::instance();
        service.removeListener (*listenerId);
        // Not from inside the delivery: the last client's leaving would stop the worker there.
        juce::MessageManager::callAsync ([]
                                         {
            SyncService::instance().removeClient();
            zb::net::AuthManager::instance().release(); });
        if (auto live = token.lock(); live == nullptr || ! *live)
            return;
        auto result = tryLoadRequest (pluginId, version, name);
        // If the load failed and the sync was signed out, signing in is the useful advice, so it
        // replaces the load's message.
        if (result.isNotEmpty() && report.signedOut)
            result = "Sign in to Zembroline in this plugin to sync it";
        done (result); });
    sync.start (0);
    // Without a running sync no report can be expected, so the listener is withdrawn and the
    // request is answered from the library at once.
    if (! sync.isRunning())
    {
        sync.removeListener (*listenerId);
        done (tryLoadRequest (pluginId, version, name));
        sync.removeClient();
        auth.release();
    }
}

} // namespace zbhost
