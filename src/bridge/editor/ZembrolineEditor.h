#pragma once

#include "bridge/webview/BrowserView.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace zb
{
class ZembrolineProcessor;

/** The MIME type of a served file, by its lower-cased extension; "application/octet-stream"
    for any other. Any thread. */
juce::String mimeTypeFor (const juce::String& fileName);

/** The main product's plug-in window: one web view showing the embedded page, attached to the
    processor's bridge for the editor's lifetime. Pushes live state to the page every 33 ms and
    hands files dropped from the system to the bridge. Message thread only. */
class ZembrolineEditor : public juce::AudioProcessorEditor,
                         public juce::FileDragAndDropTarget,
                         public juce::Timer
{
public:
    /** Keeps the page on the provider root: web links go to the system browser, everything
        else is refused, and no second window ever opens. */
    class WebView : public BrowserView
    {
    public:
        using BrowserView::BrowserView;

        bool pageAboutToLoad (const juce::String& url) override;
        void newWindowAttemptingToLoad (const juce::String& url) override;
    };

    explicit ZembrolineEditor (ZembrolineProcessor& processor);
    ~ZembrolineEditor() override;

    /** Answers a request path under the provider root: the embedded files by name, and large
        API bodies once at "/__body/<id>". No editor state; any thread. */
    static std::optional<WebResource> serveResource (const juce::String& path);

    /** Stores the scale and resizes the window to 1200 x 760 times it; callers clamp. */
    void setScale (float newScale);
    float getScale() const { return scale; }

    WebView* getWebView() const { return webView.get(); }

    void paint (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** One tick: "meter", "context" (every second tick, on change), "capture" (on change), the
        finished captures and "preview". */
    void timerCallback() override;

    static constexpr int baseWidth = 1200;
    static constexpr int baseHeight = 760;
    static constexpr juce::uint32 backgroundColour = 0xff0b0b10;

private:
    juce::Point<int> toPagePixels (int x, int y) const;

    ZembrolineProcessor& processor;
    std::unique_ptr<WebView> webView;
    float scale = 1.0f;
    int ticks = 0;
    juce::String lastContextJson;
    juce::String lastCaptureJson;
    bool previewWasPlaying = false;
    juce::int64 lastDragMoveMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZembrolineEditor)
};
} // namespace zb
