#pragma once

#include "slot/editor/NativeControls.h"
#include "slot/host/Host.h"
#include "slot/index/AudioRecord.h"
#include "slot/library/PluginLibrary.h"

#include "bridge/webview/WebView.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <set>
#include <thread>

namespace zbhost
{
/** The face's web view as the editor holds it: the component it lays out and the page end it
    talks to (the same object in the product, a recording stand-in in tests). */
struct FaceParts
{
    std::unique_ptr<juce::Component> component;
    zb::WebView* page = nullptr;
};

/** The window of both slot plug-ins. Its user interface is the web face, a web view filling
    the window and speaking the face protocol; without a web view the native controls show the
    same. Message thread only, but for the keyboard mirror, which the audio thread may write. */
class HostEditor : public juce::AudioProcessorEditor,
                   public juce::FileDragAndDropTarget,
                   public juce::DragAndDropContainer,
                   public juce::ListBoxModel,
                   public juce::MidiKeyboardState::Listener,
                   public juce::Timer
{
public:
    HostEditor (juce::AudioProcessor& processor, Host& host, juce::MidiKeyboardState* keyboardState);
    ~HostEditor() override;

    /** Builds the face's web view from the options (the natives and the resource provider);
        none when web views can't be shown here. Tests replace it; an empty function restores
        the product's own. */
    using FaceFactory = std::function<FaceParts (const zb::WebViewOptions&)>;
    static void setFaceFactoryForTesting (FaceFactory factory);

    /** A message for the user: to the face (non-empty texts) and into the status line. */
    void showMessage (const juce::String& text, bool isError);

    void paint (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void returnKeyPressed (int row) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;

    void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity) override;

    void timerCallback() override;

    // The account panel and the library (also the natives' and the native controls' work).
    void refreshAccount();
    void onAccountClicked();
    void audioClicked (int row);
    void setLibraryVisible (bool shown);
    void setAudioMode (bool audio);
    void refreshList();
    void rebuild();
    /** The sync-report listener: the report's changed-package count and its audio line. */
    void onSyncReport (int changed, const juce::String& audioLine);

    /** Opens the sign-in page of a device sign-in's answer ("completeUrl", else "url") when it
        is a web address; true when it opened one. */
    static bool openSignInPage (const juce::var& answer);

    zb::WebView* getFacePage() const noexcept { return facePage; }
    bool isFaceReady() const noexcept { return faceReady; }
    NativeControls& getNativeControls() noexcept { return controls; }
    const juce::String& getStatusText() const noexcept { return statusText; }
    bool isLibraryShown() const noexcept { return libraryShown; }
    bool isAudioMode() const noexcept { return audioMode; }
    const juce::String& getDownloadingId() const noexcept { return downloadingId; }
    int getOpenGestureCount() const noexcept { return (int) openGestures.size(); }
    /** The download worker's job; the product's fetches through the audio index. Tests
        replace it before the click; runs on the worker thread. */
    std::function<juce::String (const AudioRecord&, juce::String& error, std::atomic<bool>& cancel)> downloadAudio;

    static constexpr int minWidth = 600, minHeight = 420, maxWidth = 2400, maxHeight = 1600;
    static constexpr int tickMs = 33;

protected:
    bool shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& details, juce::StringArray& files, bool& canMoveFiles) override;

private:
    friend struct FaceNatives;

    void createFace();
    void registerFaceNatives (zb::WebViewOptions& options);
    void emit (const juce::Identifier& event, const juce::var& payload);
    void pushFaceState();
    void checkAuditionFile();
    juce::var initPayload();
    juce::var accountObject();
    juce::var audioRow (const AudioRecord& record) const;
    juce::var pluginRows() const;
    void searchAudio (const juce::String& query);
    void dragAudio (const juce::String& rowId);
    void pickPackage();
    void setFromFace (const juce::String& id, const juce::var& value, const juce::String& phase);
    void closeOpenGestures();
    void downloadFinished (const juce::String& path, const juce::String& error);
    void rescanPlugins();
    void layoutNative();
    void paintNative (juce::Graphics&);
    bool bypassState() const;
    bool hasLocalFile (const AudioRecord& record) const;

    Host& host;
    juce::MidiKeyboardState* const keyboardState;
    NativeControls controls;

    std::unique_ptr<juce::Component> faceView;
    zb::WebView* facePage = nullptr;
    bool faceReady = false;
    bool lastBypass = false;
    juce::String lastValues, lastPreset, lastIdentity, lastAccount;
    std::array<std::atomic<juce::uint8>, 128> noteVelocity {};
    std::array<juce::uint8, 128> lastNoteVelocity {};
    int tickCount = 0;
    bool libraryShown = false;
    bool audioMode = false;
    std::vector<AudioRecord> audioRows;
    std::vector<PluginEntry> plugins, shownPlugins;
    juce::String downloadingId;
    std::thread downloadThread;
    std::atomic<bool> cancelDownload { false };
    juce::String lastAuditionFile;
    int authListenerId = 0, syncListenerId = 0;
    juce::String statusText;
    std::unique_ptr<juce::FileChooser> packageChooser;
    // Slots whose change gesture the face opened and has not closed yet.
    std::set<int> openGestures;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostEditor)
};

} // namespace zbhost
