#pragma once

#include "clap/HostExtensions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace zb::clap
{
/** The processor's editor embedded in the host's X11 window. Sizes at this interface are in
    physical pixels, as X11 hosts use them: the editor's size times the host's scale, or
    times the display's scale that JUCE applies until the host gives one. Main thread only. */
class ClapGui : private juce::ComponentListener
{
public:
    ClapGui (juce::AudioProcessor& processor, const HostExtensions& host);
    ~ClapGui() override;

    static bool isApiSupported (const char* api, bool isFloating);

    /** Makes the editor; false when the processor has none or the window API is not X11. */
    bool create (const char* api, bool isFloating);
    void destroy();
    bool exists() const noexcept { return editor != nullptr; }

    bool setScale (double scale);
    bool getSize (uint32_t& width, uint32_t& height) const;
    bool canResize() const;
    bool getResizeHints (clap_gui_resize_hints_t& hints) const;
    bool adjustSize (uint32_t& width, uint32_t& height) const;
    bool setSize (uint32_t width, uint32_t height);
    bool setParent (const clap_window_t* window);
    bool show();
    bool hide();

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    /** The factor JUCE itself scales the editor's window by on this display. */
    double platformScale() const;
    /** Physical pixels per editor pixel. */
    double physicalScale() const;

    juce::AudioProcessor& processor;
    const HostExtensions& host;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    double hostScale = 0.0; ///< 0 until the host sets one
    bool resizingForHost = false;
};
} // namespace zb::clap
