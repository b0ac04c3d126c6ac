/*
 * Shows the page in a web view, pushes processor state to it from a timer and turns system file
 * drags into bridge events. The view is built from options the bridge has extended, then attached
 * to the bridge, and only then sent to the page; destruction stops the timer and detaches before
 * the view is freed. The last context and capture texts are kept so that unchanged state is not
 * sent again. One scale joins both directions: window sizes are multiplied by it and drag
 * positions divided by it.
 */
#include "bridge/editor/ZembrolineEditor.h"

#include "bridge/app/UiScale.h"
#include "bridge/core/Bridge.h"
#include "bridge/core/Results.h"
#include "bridge/folders/AppFolders.h"
#include "bridge/folders/GrantedPaths.h"
#include "bridge/stores/SettingsStore.h"

#include "audio/processor/ZembrolineProcessor.h"

namespace zb
{
namespace
{
    // Also the shortest gap between two drag-move events.
    constexpr int tickMs = 33;

    // One-line JSON text, used here only to compare a payload with the last one sent.
    juce::String compactJson (const juce::var& value)
    {
        return juce::JSON::toString (value, true);
    }

    WebViewOptions webViewOptions()
    {
        return WebViewOptions()
            .withResourceProvider ([] (const juce::String& path)
                                   { return ZembrolineEditor::serveResource (path); })
            .withInitialisationData ("zbVersion", "1.0.0")
            .withUserAgent ("ZembrolinePlugin/1.0.0")
            .withDataFolder (webViewDataFolder())
            .withBackgroundColour (juce::Colour (ZembrolineEditor::backgroundColour));
    }
} // namespace

ZembrolineEditor::ZembrolineEditor (ZembrolineProcessor& p)
    : juce::AudioProcessorEditor (p)
    , processor (p)
{
    auto& bridge = processor.getBridge();
    // The bridge has to extend the options first, as the view receives them when it is
    // constructed.
    webView = std::make_unique<WebView> (bridge.addTo (webViewOptions()));
    addAndMakeVisible (*webView);

    bridge.attach (webView.get(), [this] (float value)
                   { setScale (value); });
    webView->goToURL (BrowserView::getResourceProviderRoot());

    // A stored scale outside the limits falls back to 1.0, not to the nearest limit.
    scale = (float) (double) SettingsStore::instance().get ("uiScale", 1.0);
    if (scale < minUiScale || scale > maxUiScale)
        scale = 1.0f;

    setResizable (true, true);
    setResizeLimits (850, 578, 2400, 1600);
    // A scale of 1.25 opens the window at 1500 x 950.
    setSize (juce::roundToInt ((float) baseWidth * scale), juce::roundToInt ((float) baseHeight * scale));
    setWantsKeyboardFocus (true);
    startTimer (tickMs);
}

ZembrolineEditor::~ZembrolineEditor()
{
    // The order matters: a tick emits through the bridge, and the bridge was given a raw pointer
    // to the view, so both must be cut off before the view is freed.
    stopTimer();
    processor.getBridge().detach();
    webView.reset();
}

void ZembrolineEditor::setScale (float newScale)
{
    scale = newScale;
    setBounds (getX(), getY(), juce::roundToInt ((float) baseWidth * newScale), juce::roundToInt ((float) baseHeight * newScale));
}

void ZembrolineEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
}

void ZembrolineEditor::resized()
{
    if (webView != nullptr)
        webView->setBounds (0, 0, getWidth(), getHeight());
}

void ZembrolineEditor::timerCallback()
{
    auto& bridge = processor.getBridge();
    ++ticks;

    // Reading and resetting in one atomic step makes each tick report the peak since the previous
    // one, without losing a value stored in between.
    const auto peak = processor.inputPeak.exchange (0.0f);
    bridge.emit ("meter", makeObject ({ { "peak", peak }, { "rec", processor.isCaptureRecording() } }));

    // Building and serialising the context is done on even ticks only, about every 66 ms.
    if (ticks % 2 == 0)
    {
        const auto context = processor.getHostContext().toVar();
        const auto text = compactJson (context);
        if (text != lastContextJson)
        {
            lastContextJson = text;
            bridge.emit ("context", context);
        }
    }

    const auto status = processor.getCaptureStatus();
    const auto capture = makeObject ({ { "state", status.state }, { "bars", status.bars }, { "barsMode", status.barsMode }, { "done", status.progress } });
    const auto captureText = compactJson (capture);
    // The text covers all four fields, so a step in progress alone is enough to send the event.
    if (captureText != lastCaptureJson)
    {
        lastCaptureJson = captureText;
        bridge.emit ("capture", capture);
    }

    bridge.pollFinishedCapture();

    auto& preview = processor.getPreviewEngine();
    const bool playing = preview.playing.load();
    // Sends on every tick while playing and once more after the end: with playing false and
    // previewWasPlaying true, one "stopped" goes out, then nothing until the next start.
    if (playing || playing != previewWasPlaying)
    {
        bridge.emit ("preview", makeObject ({ { "id", preview.currentId() }, { "pos", preview.position.load() }, { "dur", preview.duration.load() }, { "state", playing ? "playing" : "stopped" }, { "systemOutput", ! processor.isHostProcessing() } }));
    }
    previewWasPlaying = playing;
}

juce::Point<int> ZembrolineEditor::toPagePixels (int x, int y) const
{
    // Undoes the window scale: at 1.5, window x 300 is page x 200.
    return { juce::roundToInt ((float) x / scale), juce::roundToInt ((float) y / scale) };
}

bool ZembrolineEditor::isInterestedInFileDrag (const juce::StringArray&)
{
    return true;
}

void ZembrolineEditor::fileDragEnter (const juce::StringArray&, int x, int y)
{
    const auto at = toPagePixels (x, y);
    processor.getBridge().emitDragOver (at.x, at.y, true);
}

void ZembrolineEditor::fileDragMove (const juce::StringArray&, int x, int y)
{
    const auto now = juce::Time::currentTimeMillis();
    // Moves that come too soon are dropped, not queued: after one sent at 1000 ms, a move at 1020
    // is skipped and one at 1033 goes out. Enter and exit are not limited.
    if (now - lastDragMoveMs < tickMs)
        return;

    lastDragMoveMs = now;
    const auto at = toPagePixels (x, y);
    processor.getBridge().emitDragOver (at.x, at.y, true);
}

void ZembrolineEditor::fileDragExit (const juce::StringArray&)
{
    processor.getBridge().emitDragOver (0, 0, false);
}

void ZembrolineEditor::filesDropped (const juce::StringArray& files, int x, int y)
{
    // Granted first, so the import and every later native accept the dropped files.
    for (const auto& path : files)
        grantPath (juce::File (path).getFullPathName());

    auto& bridge = processor.getBridge();
    // Ends the page's drag-over state before the drop itself is reported.
    bridge.emitDragOver (0, 0, false);
    const auto at = toPagePixels (x, y);
    bridge.handleDrop (files, at.x, at.y);
}
} // namespace zb
