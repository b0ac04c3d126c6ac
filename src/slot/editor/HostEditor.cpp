/*
 * Builds the plug-in window, connects it to the host, the account and the library sync, and takes
 * those connections down again. While a face component exists it covers the whole window and the
 * native controls stay hidden; otherwise they are laid out and painted here. A timer pulls engine
 * values before the face state is pushed, and notes cross threads through one atomic per key.
 * Dropped files go to the host, whose change callback leads back into a rebuild of the window's
 * content.
 */
#include "slot/editor/HostEditor.h"

#include "slot/index/AudioIndex.h"
#include "slot/library/LibraryFolders.h"
#include "slot/sync/SyncService.h"

#include "bridge/platform/SystemBrowser.h"
#include "net/auth/AuthManager.h"

namespace zbhost
{
namespace
{
    bool endsWithAny (const juce::String& name, std::initializer_list<const char*> extensions)
    {
        for (const auto* e : extensions)
            if (name.endsWithIgnoreCase (e))
                return true;
        return false;
    }
} // namespace

HostEditor::HostEditor (juce::AudioProcessor& processor, Host& h, juce::MidiKeyboardState* keyboard)
    : juce::AudioProcessorEditor (processor)
    , host (h)
    , keyboardState (keyboard)
{
    // Read before anything resizes the window: every resize stores the size in the host.
    const int savedWidth = host.editorWidth.load(), savedHeight = host.editorHeight.load();
    downloadAudio = [] (const AudioRecord& record, juce::String& error, std::atomic<bool>& cancel)
    { return AudioIndex::instance().download (record, error, &cancel); };

    // 1. The native components and their callbacks.
    for (auto* c : controls.all())
        addChildComponent (c);
    controls.title.setVisible (true);
    controls.subtitle.setVisible (true);
    controls.loadButton.setVisible (true);
    controls.libraryButton.setVisible (true);
    controls.controlsView.setVisible (true);
    controls.list.setModel (this);
    controls.loadButton.onClick = [this]
    { pickPackage(); };
    controls.libraryButton.onClick = [this]
    { setLibraryVisible (! libraryShown); };
    controls.presets.onChange = [this]
    {
        // Items are numbered from 1; presets from 0.
        const int id = controls.presets.getSelectedId();
        // An id of 0 is the combo box's "nothing selected", so it must not reach the host as
        // preset -1.
        if (id > 0)
            host.selectPreset (id - 1);
    };
    controls.search.onTextChange = [this]
    { refreshList(); };
    controls.search.onReturnKey = [this]
    {
        if (! shownPlugins.empty())
            returnKeyPressed (0);
    };
    controls.openFolder.onClick = []
    {
        const auto folder = pluginsFolder();
        folder.createDirectory();
        zb::openInSystemBrowser (folder.getFullPathName());
    };
    controls.accountButton.onClick = [this]
    { onAccountClicked(); };
    controls.pluginsToggle.onClick = [this]
    { setAudioMode (false); };
    controls.audioToggle.onClick = [this]
    { setAudioMode (true); };

    // 2. Resizable by the host.
    setResizable (true, true);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);

    // 3. The keyboard mirror and the native keyboard.
    if (keyboardState != nullptr)
    {
        keyboardState->addListener (this);
        controls.keyboard = std::make_unique<juce::MidiKeyboardComponent> (*keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard);
        controls.keyboard->setAvailableRange (36, 96);
        addAndMakeVisible (*controls.keyboard);
    }

    // 4. Every successful load rebuilds the window (the host posts it to this thread).
    host.onChange = [this]
    { rebuild(); };

    // 5.-8. Sign-in and library sync.
    auto& auth = zb::net::AuthManager::instance();
    auth.retain();
    SyncService::instance().addClient();
    // The service callbacks hold a SafePointer instead of this, so one that runs after the editor
    // is gone finds null and does nothing.
    juce::Component::SafePointer<HostEditor> safe (this);
    authListenerId = auth.addListener ([safe] (juce::var state)
                                       {
                                           if (safe == nullptr)
                                               return;
                                           safe->refreshAccount();
                                           if (state.getProperty ("state", {}).toString() == "signed-in")
                                               SyncService::instance().start (30000); });
    syncListenerId = SyncService::instance().addListener ([safe] (const SyncReport& report)
                                                          {
                                                              if (safe != nullptr)
                                                                  safe->onSyncReport (report.added + report.updated + report.removed, report.audioLine); });
    refreshAccount();
    if (auth.getState() == zb::net::AuthState::signedIn)
        SyncService::instance().start (60000);

    // 9.-10. The face, then the window's content.
    createFace();
    rebuild();

    // 11.-12. Size and timer.
    setSize (juce::jlimit (minWidth, maxWidth, savedWidth), juce::jlimit (minHeight, maxHeight, savedHeight));
    // setSize calls resized only when the size really changes. The explicit call lays the window
    // out even when it already has the saved size, and after the face has been created.
    resized();
    startTimer (tickMs);
}

// Stops what can call into the editor before the things those calls use go away, and gives back
// the client and retain counts taken in the constructor.
HostEditor::~HostEditor()
{
    stopTimer();
    if (keyboardState != nullptr)
        keyboardState->removeListener (this);

    // Gestures the face left open are ended here, while the host and its parameters can still be
    // reached.
    closeOpenGestures();
    // facePage is a plain pointer into what faceView owns, so it is cleared before the component
    // is destroyed.
    facePage = nullptr;
    faceView.reset();

    // The flag asks the worker to stop and join waits until it has. Destroying a std::thread that
    // is still joinable would terminate the process.
    cancelDownload = true;
    if (downloadThread.joinable())
        downloadThread.join();

    SyncService::instance().removeListener (syncListenerId);
    auto& auth = zb::net::AuthManager::instance();
    auth.removeListener (authListenerId);
    SyncService::instance().removeClient();
    auth.release();

    host.onChange = nullptr;
    // The list holds this editor as its model, so the link is cut before the editor's members are
    // destroyed.
    controls.list.setModel (nullptr);
    controls.clearStrip();
}

// Callers can pass a load result straight in: an empty text means success, sends nothing to the
// page, clears the status line and uses the muted colour even when isError is set.
void HostEditor::showMessage (const juce::String& text, bool isError)
{
    if (facePage != nullptr && text.isNotEmpty())
    {
        auto* payload = new juce::DynamicObject();
        payload->setProperty ("text", text);
        payload->setProperty ("error", isError);
        emit ("zbMessage", juce::var (payload));
    }
    statusText = text;
    controls.subtitle.setText (text, juce::dontSendNotification);
    controls.subtitle.setColour (juce::Label::textColourId, juce::Colour (isError && text.isNotEmpty() ? colours::error : colours::muted));
}

void HostEditor::emit (const juce::Identifier& event, const juce::var& payload)
{
    if (facePage != nullptr)
        facePage->emitEventIfBrowserIsVisible (event, payload);
}

// Runs every 33 ms. Parameters are pulled first, so the face state pushed in the same tick is
// built from fresh values. The audition check runs every 4th tick, about every 132 ms, and the
// account refresh every 8th, about every 264 ms.
void HostEditor::timerCallback()
{
    host.pullParametersFromEngine();
    ++tickCount;
    pushFaceState();
    if (facePage != nullptr && tickCount % 4 == 0)
        checkAuditionFile();
    if (libraryShown && tickCount % 8 == 0)
    {
        refreshAccount();
        // A row's download and playing marks are worked out while painting, so a repaint is enough
        // to update them.
        if (audioMode)
            controls.list.repaint();
    }
}

void HostEditor::handleNoteOn (juce::MidiKeyboardState*, int, int note, float velocity)
{
    // Zero stands for a released key, so a sounding note is held at 1 or more: velocity 0.002
    // rounds to 0 and is stored as 1, while 1.0 gives 127. Relaxed order is enough because each
    // key's value stands alone.
    if (note >= 0 && note < 128)
        noteVelocity[(size_t) note].store ((juce::uint8) juce::jlimit (1, 127, juce::roundToInt (velocity * 127.0f)), std::memory_order_relaxed);
}

void HostEditor::handleNoteOff (juce::MidiKeyboardState*, int, int note, float)
{
    if (note >= 0 && note < 128)
        noteVelocity[(size_t) note].store (0, std::memory_order_relaxed);
}

bool HostEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One file of an accepted type is enough to take the whole drop; filesDropped passes over the
    // others.
    for (const auto& f : files)
        if (endsWithAny (f, { ".zb", ".wav", ".flac" }))
            return true;
    return false;
}

void HostEditor::filesDropped (const juce::StringArray& files, int, int)
{
    // Files are handled in the order dropped, so with several of them the status line ends up
    // showing the last result.
    for (const auto& path : files)
    {
        const juce::File file (path);
        if (path.endsWithIgnoreCase (".zb"))
        {
            showMessage (host.loadFile (file), true);
        }
        else if (endsWithAny (path, { ".wav", ".flac" }))
        {
            const auto result = host.loadSample (file, {});
            if (result.isNotEmpty())
                showMessage (result, true);
            else
                showMessage ("Sample: " + file.getFileName(), false);
        }
    }
}

void HostEditor::resized()
{
    // The size is kept in the host, where the next editor's constructor reads it back.
    host.editorWidth.exchange (getWidth());
    host.editorHeight.exchange (getHeight());
    if (faceView != nullptr)
    {
        // Controls may have been made visible since the last layout, so all of them are hidden
        // again on each pass.
        for (auto* c : controls.all())
            c->setVisible (false);
        faceView->setVisible (true);
        faceView->setBounds (getLocalBounds());
        return;
    }
    layoutNative();
}

void HostEditor::paint (juce::Graphics& g)
{
    if (faceView != nullptr)
    {
        g.fillAll (juce::Colour (colours::faceBackground));
        return;
    }
    paintNative (g);
}

bool HostEditor::bypassState() const
{
    const auto* bypass = host.bypassParameter();
    // The parameter value is normalised, so 0.5 and above counts as on. Without a bypass parameter
    // the answer is off.
    return bypass != nullptr && static_cast<const juce::AudioProcessorParameter*> (bypass)->getValue() >= 0.5f;
}

} // namespace zbhost
