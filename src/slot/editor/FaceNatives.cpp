// The face protocol: the natives the page calls and the events of each tick.
#include "slot/editor/FaceView.h"
#include "slot/editor/HostEditor.h"

#include "slot/audition/AuditionPlayer.h"
#include "slot/host/SlotParameter.h"
#include "slot/index/AudioIndex.h"
#include "slot/library/LibraryFolders.h"
#include "slot/sync/SyncService.h"

#include "bridge/platform/SystemBrowser.h"
#include "net/auth/AuthManager.h"

#include <cmath>

namespace zbhost
{
namespace
{
    using Args = juce::Array<juce::var>;
    using Done = zb::NativeFunctionCompletion;
    using Safe = juce::Component::SafePointer<HostEditor>;

    // Built at first use and shared by all editors. It stays empty, and so tests false in
    // createFace, unless setFaceFactoryForTesting fills it.
    HostEditor::FaceFactory& faceFactoryOverride()
    {
        static HostEditor::FaceFactory factory;
        return factory;
    }

    FaceParts productFace (const zb::WebViewOptions& options)
    {
        // Without a usable browser the parts stay empty; createFace then leaves facePage null, and
        // the code that feeds the page is skipped.
        if (! zb::BrowserView::canStartBackEnd())
            return {};
        auto view = std::make_unique<FaceView> (options);
        view->goToURL (zb::BrowserView::getResourceProviderRoot());
        FaceParts parts;
        // Page is a plain pointer to the view that component owns, so it must be taken before the
        // move empties view.
        parts.page = view.get();
        parts.component = std::move (view);
        return parts;
    }

    // Single-line JSON that serves as a comparison key. initPayload and pushFaceState must both
    // use it, or equal values would look changed.
    juce::String compact (const juce::var& value)
    {
        return juce::JSON::toString (value, true);
    }

    /** A native that needs the editor: gone completes with the given value. */
    zb::NativeFunction withEditor (Safe safe, juce::var whenGone, std::function<void (HostEditor&, const Args&, Done)> body)
    {
        // Looks the editor up at the time of the call, since the page can call after it has
        // closed. Here done is called only in that case; otherwise the body has to call it on each
        // of its paths.
        return [safe, whenGone, body] (const Args& args, Done done)
        {
            if (auto* editor = safe.getComponent())
                body (*editor, args, std::move (done));
            else
                done (whenGone);
        };
    }

    // The answer of the list natives when the editor is gone, so the page still receives an array.
    juce::var emptyArray()
    {
        return juce::Array<juce::var>();
    }
} // namespace

// Affects faces created after the call; an empty factory brings productFace back.
void HostEditor::setFaceFactoryForTesting (FaceFactory factory)
{
    faceFactoryOverride() = std::move (factory);
}

// Builds the options, registers the natives on them and only then makes the page, because the
// factory receives the options as they are at that moment.
void HostEditor::createFace()
{
    auto options = zb::WebViewOptions()
                       .withResourceProvider ([] (const juce::String& path)
                                              { return FaceView::serveResource (path); })
                       .withDataFolder (FaceView::dataFolder())
                       .withBackgroundColour (juce::Colour (colours::background));
    registerFaceNatives (options);

    auto parts = faceFactoryOverride() ? faceFactoryOverride() (options) : productFace (options);
    // Both parts are needed. If either is missing, nothing is stored and facePage keeps its value.
    if (parts.component == nullptr || parts.page == nullptr)
        return;

    faceView = std::move (parts.component);
    // Points into the component that faceView owns, so it is valid only as long as faceView is.
    facePage = parts.page;
    // Unlike addAndMakeVisible, this adds the view without showing it.
    addChildComponent (*faceView);
    Safe safe (this);
    facePage->onMainFrameNavigation = [safe]
    {
        // A reloaded page can't finish the gestures the old one began.
        if (safe != nullptr)
            safe->closeOpenGestures();
    };
}

// Registers the functions the page can call by name. Handlers that need arguments check the count
// first, so a call with too few changes nothing and still completes. Those that use the editor
// reach it through the safe pointer and not through this.
void HostEditor::registerFaceNatives (zb::WebViewOptions& options)
{
    Safe safe (this);
    const juce::var undefined;
    // withNativeFunction returns the extended options, so the result is assigned back; otherwise
    // the registration would be lost.
    auto add = [&options] (const char* name, zb::NativeFunction f)
    { options = options.withNativeFunction (name, std::move (f)); };

    add ("zbInit", withEditor (safe, undefined, [] (HostEditor& e, const Args&, Done done)
                               {
                                   // Opens the gate in pushFaceState, which sends nothing before
                                   // this call. The payload records what it told the page, so the
                                   // next tick sends only what has changed since.
                                   e.faceReady = true;
                                   done (e.initPayload()); }));

    add ("zbSet", withEditor (safe, undefined, [] (HostEditor& e, const Args& a, Done done)
                              {
                                  if (a.size() >= 3)
                                      e.setFromFace (a[0].toString(), a[1], a[2].toString());
                                  done ({}); }));

    add ("zbBypass", withEditor (safe, undefined, [] (HostEditor& e, const Args& a, Done done)
                                 {
                                     if (a.size() >= 1)
                                         if (auto* bypass = e.host.bypassParameter())
                                         {
                                             const bool on = (bool) a[0];
                                             // The DAW hears of a bypass only when it differs from
                                             // the present state, and as a complete gesture, so it
                                             // can record it as one edit.
                                             if (e.bypassState() != on)
                                             {
                                                 bypass->beginChangeGesture();
                                                 bypass->setValueNotifyingHost (on ? 1.0f : 0.0f);
                                                 bypass->endChangeGesture();
                                             }
                                             // Noted at once so that the next tick does not send
                                             // the page its own change back.
                                             e.lastBypass = e.bypassState();
                                         }
                                     done ({}); }));

    add ("zbPreset", withEditor (safe, undefined, [] (HostEditor& e, const Args& a, Done done)
                                 {
                                     if (a.size() >= 1)
                                         e.host.selectPresetById (a[0].toString());
                                     done ({}); }));

    add ("zbView", withEditor (safe, undefined, [] (HostEditor& e, const Args& a, Done done)
                               {
                                   if (a.size() >= 1)
                                   {
                                       // Any text other than "library" means leaving the library,
                                       // which also stops a running audition.
                                       e.libraryShown = a[0].toString() == "library";
                                       if (e.libraryShown && zb::net::AuthManager::instance().getState() == zb::net::AuthState::signedIn)
                                           SyncService::instance().start (60000);
                                       if (! e.libraryShown)
                                           e.host.audition.stop();
                                   }
                                   done ({}); }));

    add ("zbLibrary", withEditor (safe, emptyArray(), [] (HostEditor& e, const Args&, Done done)
                                  { done (e.pluginRows()); }));

    add ("zbLoadFile", withEditor (safe, undefined, [] (HostEditor& e, const Args& a, Done done)
                                   {
                                       if (a.size() < 1 || a[0].toString().isEmpty())
                                           return done ({});
                                       const auto path = a[0].toString();
                                       if (! juce::File::isAbsolutePath (path))
                                           return done (juce::String ("That file isn't on this computer."));
                                       // The answer is loadFile's text: empty on success,
                                       // otherwise a message, as pickPackage also treats it.
                                       done (e.host.loadFile (juce::File (path))); }));

    add ("zbPickFile", [safe] (const Args&, Done done)
         {
             // Answered before the chooser opens, so the page does not wait for the user's choice.
             // A failure to load is shown by pickPackage instead.
             done ({});
             if (auto* e = safe.getComponent())
                 e->pickPackage(); });

    add ("zbOpenFolder", [] (const Args&, Done done)
         {
             const auto folder = pluginsFolder();
             // The folder may not exist yet, and there would be nothing to open; for an existing
             // one this does nothing.
             folder.createDirectory();
             zb::openInSystemBrowser (folder.getFullPathName());
             done ({}); });

    add ("zbAccountAction", withEditor (safe, undefined, [] (HostEditor& e, const Args&, Done done)
                                        {
                                            // Completes without waiting for the sign-in or sync it
                                            // may start; their results reach the page later as
                                            // zbAccount events.
                                            e.onAccountClicked();
                                            done ({}); }));

    add ("zbAudioSearch", withEditor (safe, emptyArray(), [] (HostEditor& e, const Args& a, Done done)
                                      {
                                          // A missing, void or undefined argument searches with an
                                          // empty text. Without the test, undefined would be
                                          // turned into the word "undefined" and searched for.
                                          e.searchAudio (a.size() >= 1 && ! a[0].isVoid() && ! a[0].isUndefined() ? a[0].toString() : juce::String());
                                          juce::Array<juce::var> rows;
                                          for (const auto& r : e.audioRows)
                                              rows.add (e.audioRow (r));
                                          done (rows); }));

    add ("zbAudioClick", withEditor (safe, undefined, [] (HostEditor& e, const Args& a, Done done)
                                     {
                                         if (a.size() >= 1)
                                         {
                                             const auto id = a[0].toString();
                                             // audioClicked may replace nothing here, but count first: a click
                                             // only looks at the rows as they were.
                                             std::vector<int> matches;
                                             // The page names rows by id and audioClicked takes an
                                             // index, so the id is looked up in the current rows;
                                             // one that is no longer there does nothing.
                                             for (int i = 0; i < (int) e.audioRows.size(); ++i)
                                                 if (e.audioRows[(size_t) i].id == id)
                                                     matches.push_back (i);
                                             for (const int i : matches)
                                                 e.audioClicked (i);
                                         }
                                         done ({}); }));

    add ("zbAudioStop", withEditor (safe, undefined, [] (HostEditor& e, const Args&, Done done)
                                    {
                                        e.host.audition.stop();
                                        done ({}); }));

    add ("zbAudioDrag", [safe] (const Args& a, Done done)
         {
             // Answered first, so the page's call is not held open by the conversion and the drag.
             done ({});
             if (auto* e = safe.getComponent())
                 if (a.size() >= 1)
                     e->dragAudio (a[0].toString()); });

    add ("zbNoteOn", withEditor (safe, undefined, [] (HostEditor& e, const Args& a, Done done)
                                 {
                                     // The velocity starts at 1 because a MIDI note-on with
                                     // velocity 0 means note-off. A velocity of 200 becomes 127 /
                                     // 127 = 1.0, and 0 becomes 1 / 127, about 0.008.
                                     if (a.size() >= 2 && e.keyboardState != nullptr)
                                         e.keyboardState->noteOn (1, juce::jlimit (0, 127, (int) a[0]), (float) juce::jlimit (1, 127, (int) a[1]) / 127.0f);
                                     done ({}); }));

    add ("zbNoteOff", withEditor (safe, undefined, [] (HostEditor& e, const Args& a, Done done)
                                  {
                                      if (a.size() >= 1 && e.keyboardState != nullptr)
                                          e.keyboardState->noteOff (1, juce::jlimit (0, 127, (int) a[0]), 0.0f);
                                      done ({}); }));
}

// Gathers the whole state the page needs to draw itself, and notes the same values as already
// told.
juce::var HostEditor::initPayload()
{
    auto* o = new juce::DynamicObject();
    const auto plugin = host.pluginJson();
    const auto values = host.currentValues();
    const auto preset = host.currentPresetId();
    // An absent plugin is sent as undefined, because a void var would become null in JSON.
    o->setProperty ("plugin", plugin.isVoid() ? juce::var::undefined() : plugin);
    o->setProperty ("values", values);
    o->setProperty ("preset", preset);
    o->setProperty ("bypassed", bypassState());
    o->setProperty ("product", getAudioProcessor()->getName());
    o->setProperty ("instrument", host.instrument);
    o->setProperty ("account", accountObject());

    // What this answer told the page is not told again by the next tick.
    lastBypass = bypassState();
    lastValues = compact (values);
    lastPreset = preset;
    const auto info = host.pluginInfo();
    // Must be put together exactly as in pushFaceState, or the next tick would report a new
    // plugin.
    lastIdentity = info.id + " " + info.version;
    return juce::var (o);
}

// Takes a value from the page to the parameter with this id. The phase is corrected on the way, so
// that the DAW sees properly paired gestures even if the page's begins and ends don't match.
void HostEditor::setFromFace (const juce::String& id, const juce::var& value, const juce::String& phase)
{
    int slot = 0, type = -1;
    for (const auto& p : host.pluginInfo().parameters)
        if (p.id == id)
        {
            slot = p.slot;
            type = p.type;
            break;
        }
    auto* parameter = host.slotParameter (slot);
    if (parameter == nullptr)
        return;
    // The texts "nan" and "inf" read as numbers: such a value reaches neither DAW nor engine.
    constexpr int floatType = 0, intType = 1;
    // Only the two number types are tested; values of other types pass unchanged.
    if ((type == floatType || type == intType) && ! std::isfinite ((double) value))
        return;

    // One gesture per slot at a time: a second "begin" opens none, an "end" closes only an
    // open one.
    auto effective = phase;
    // The phases begin, begin, end, end for one slot go out as begin, change, end, change. A
    // corrected call still sets its value.
    if (phase == "begin")
    {
        if (! openGestures.insert (slot).second)
            effective = "change";
    }
    else if (phase == "end")
    {
        if (openGestures.erase (slot) == 0)
            effective = "change";
    }
    // Numbers convert as the page's values always do: an int parameter drops the fraction.
    host.setParameterById (id, type == intType ? juce::var ((int) value) : value, effective);
}

// Ends each open gesture without changing a value, so the DAW does not go on treating the control
// as held. With the set cleared, a late "end" from the page counts as a plain change.
void HostEditor::closeOpenGestures()
{
    for (const int slot : openGestures)
        if (auto* parameter = host.slotParameter (slot))
            parameter->endChangeGesture();
    openGestures.clear();
}

// Compares the host's state with what the page was last told and sends an event for each part that
// differs. Each last value is stored before its event goes out, so a change is sent once.
void HostEditor::pushFaceState()
{
    if (facePage == nullptr || ! faceReady)
        return;

    const auto info = host.pluginInfo();
    const auto identity = info.id + " " + info.version;
    // Values and preset belong to one plugin, so a new identity or version sends zbPlugin alone. A
    // zbInit call after it gets the full state in one answer.
    if (identity != lastIdentity)
    {
        lastIdentity = identity;
        emit ("zbPlugin", juce::var::undefined());
        // The level and key changes are not lost: the peak has not been reset and the note
        // differences remain for a later tick.
        return;
    }

    const auto values = host.currentValues();
    const auto valuesText = compact (values);
    if (valuesText != lastValues)
    {
        lastValues = valuesText;
        emit ("zbValues", values);
    }

    const auto preset = host.currentPresetId();
    if (preset != lastPreset)
    {
        lastPreset = preset;
        emit ("zbPreset", preset);
    }

    const bool bypassed = bypassState();
    if (bypassed != lastBypass)
    {
        lastBypass = bypassed;
        emit ("zbBypass", bypassed);
    }

    // Reading and zeroing are one atomic step, so a peak written in between can't be wiped unseen.
    // It goes out on each tick that gets this far, even at 0, so that the page's level can fall
    // again.
    emit ("zbLevel", (double) host.peak.exchange (0.0f));

    juce::Array<juce::var> on, off;
    for (int note = 0; note < 128; ++note)
    {
        // Relaxed order is enough because each note stands alone and no other data depends on it;
        // a value missed here is found at the next tick.
        const auto v = noteVelocity[(size_t) note].load (std::memory_order_relaxed);
        if (v == lastNoteVelocity[(size_t) note])
            continue;
        lastNoteVelocity[(size_t) note] = v;
        // If note 60 now has velocity 100 and note 64 has fallen to 0, the event holds on = [[60,
        // 100]] and off = [64].
        if (v != 0)
            on.add (juce::Array<juce::var> { note, (int) v });
        else
            off.add (note);
    }
    if (! on.isEmpty() || ! off.isEmpty())
    {
        auto* keys = new juce::DynamicObject();
        keys->setProperty ("on", on);
        keys->setProperty ("off", off);
        emit ("zbKeys", juce::var (keys));
    }
}

void HostEditor::pickPackage()
{
    const auto folder = pluginsFolder();
    // Kept as a member because launchAsync returns at once and the chooser has to live as long as
    // its dialog.
    packageChooser = std::make_unique<juce::FileChooser> ("Load a Zembroline plugin", folder, "*.zb");
    Safe safe (this);
    packageChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                 [safe] (const juce::FileChooser& chooser)
                                 {
                                     auto* e = safe.getComponent();
                                     const auto file = chooser.getResult();
                                     // A cancelled dialog gives an empty File, and the editor may
                                     // have closed while it was open; both end here without a
                                     // message.
                                     if (e == nullptr || file == juce::File() || ! file.existsAsFile())
                                         return;
                                     const auto result = e->host.loadFile (file);
                                     if (result.isNotEmpty())
                                         e->showMessage (result, true);
                                 });
}

} // namespace zbhost
