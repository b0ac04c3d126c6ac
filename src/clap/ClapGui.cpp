/*
 * Embeds the processor's JUCE editor in an X11 window given by the host and keeps the two sizes in
 * step. The host calls create first, which makes the editor that the other calls need, and then
 * sets scale, size and parent before showing it. Sizes are converted between physical and editor
 * pixels with one factor, physicalScale, in both directions. A resize by the host goes into the
 * editor under a guard flag; a resize by the editor itself comes back through the component
 * listener and is passed to the host.
 */
#include "clap/ClapGui.h"

#include "clap/X11Display.h"

#include <cmath>
#include <cstring>

namespace zb::clap
{
// Both are kept as references, so they must outlive this object; ClapInstance resets it before it
// lets go of the processor.
ClapGui::ClapGui (juce::AudioProcessor& processorIn, const HostExtensions& hostIn)
    : processor (processorIn), host (hostIn)
{
}

ClapGui::~ClapGui()
{
    destroy();
}

bool ClapGui::isApiSupported (const char* api, bool isFloating)
{
    return ! isFloating && api != nullptr && std::strcmp (api, CLAP_WINDOW_API_X11) == 0;
}

bool ClapGui::create (const char* api, bool isFloating)
{
    // A second create without a destroy between is refused, so an editor that is in use is not
    // replaced.
    if (editor != nullptr || ! isApiSupported (api, isFloating) || ! processor.hasEditor())
        return false;
    editor.reset (processor.createEditorIfNeeded());
    if (editor == nullptr)
        return false;
    editor->setOpaque (true);
    editor->addComponentListener (this);
    return true;
}

void ClapGui::destroy()
{
    if (editor == nullptr)
        return;
    // The listener goes first, so that nothing that happens to the editor during teardown turns
    // into a resize request to the host.
    editor->removeComponentListener (this);
    if (editor->isOnDesktop())
        editor->removeFromDesktop();
    // The editor's destructor tells the processor, which forgets it.
    editor.reset();
    flushX11Requests();
}

bool ClapGui::setScale (double newScale)
{
    // Written as a negated comparison so that NaN is refused too; it would pass a test for
    // newScale <= 0.
    if (editor == nullptr || ! (newScale > 0.0) || ! std::isfinite (newScale))
        return false;
    hostScale = newScale;
    // JUCE already scales its X11 window by the display's own factor; the editor adds only
    // what the host asks beyond it, or the two would multiply.
    editor->setScaleFactor ((float) (hostScale / platformScale()));
    return true;
}

bool ClapGui::getSize (uint32_t& width, uint32_t& height) const
{
    if (editor == nullptr)
        return false;
    const double scale = physicalScale();
    // Rounding to nearest keeps the round trip stable: 401 editor pixels at 1.25 give 501, and 501
    // / 1.25 = 400.8 rounds back to 401.
    width = (uint32_t) std::lround (editor->getWidth() * scale);
    height = (uint32_t) std::lround (editor->getHeight() * scale);
    return true;
}

double ClapGui::platformScale() const
{
    // The window's own peer knows the display it is on. Before there is one, the primary display
    // is the best guess, and 1 the last resort.
    if (auto* peer = editor != nullptr ? editor->getPeer() : nullptr)
        if (peer->getPlatformScaleFactor() > 0.0)
            return peer->getPlatformScaleFactor();
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    return display != nullptr && display->scale > 0.0 ? display->scale : 1.0;
}

double ClapGui::physicalScale() const
{
    return hostScale > 0.0 ? hostScale : platformScale();
}

bool ClapGui::canResize() const
{
    return editor != nullptr && editor->isResizable();
}

bool ClapGui::getResizeHints (clap_gui_resize_hints_t& hints) const
{
    if (editor == nullptr)
        return false;
    hints.can_resize_horizontally = editor->isResizable();
    hints.can_resize_vertically = editor->isResizable();
    const double ratio = editor->getConstrainer() != nullptr ? editor->getConstrainer()->getFixedAspectRatio() : 0.0;
    hints.preserve_aspect_ratio = ratio > 0.0;
    // The ratio is passed as a whole-number fraction over 1000: 1.5 becomes 1500 to 1000.
    hints.aspect_ratio_width = ratio > 0.0 ? (uint32_t) std::lround (ratio * 1000.0) : 0;
    hints.aspect_ratio_height = ratio > 0.0 ? 1000u : 0;
    return true;
}

bool ClapGui::adjustSize (uint32_t& width, uint32_t& height) const
{
    if (! canResize())
        return false;
    const double scale = physicalScale();
    juce::Rectangle<int> wanted (0, 0, (int) std::lround (width / scale), (int) std::lround (height / scale));
    if (auto* constrainer = editor->getConstrainer())
    {
        const auto current = editor->getLocalBounds();
        // The last four flags name the dragged edges, top, left, bottom and right, so the top left
        // corner stays put. With a minimum width of 300 and a scale of 1.5, a request for 300
        // becomes 200, is raised to 300 and returns as 450.
        constrainer->checkBounds (wanted, current, juce::Rectangle<int> (0, 0, 1 << 15, 1 << 15), false, false, true, true);
    }
    width = (uint32_t) std::lround (wanted.getWidth() * scale);
    height = (uint32_t) std::lround (wanted.getHeight() * scale);
    return true;
}

bool ClapGui::setSize (uint32_t width, uint32_t height)
{
    if (editor == nullptr)
        return false;
    uint32_t w = width, h = height;
    if (canResize())
        adjustSize (w, h);
    const double scale = physicalScale();
    const int logicalWidth = (int) std::lround (w / scale);
    const int logicalHeight = (int) std::lround (h / scale);
    // An editor of fixed size accepts just the size it already has, compared in editor pixels so
    // that rounding in physical pixels does not matter.
    if (! canResize() && (logicalWidth != editor->getWidth() || logicalHeight != editor->getHeight()))
        return false;
    // setSize calls componentMovedOrResized before it returns; without the flag the host would be
    // asked to resize in answer to its own resize.
    const juce::ScopedValueSetter<bool> guard (resizingForHost, true);
    editor->setSize (logicalWidth, logicalHeight);
    flushX11Requests();
    return true;
}

bool ClapGui::setParent (const clap_window_t* window)
{
    if (editor == nullptr || window == nullptr || window->api == nullptr || std::strcmp (window->api, CLAP_WINDOW_API_X11) != 0
        || window->x11 == 0)
        return false;
    // A host may give a new parent later. The old native window is dropped first, so that the next
    // one is created inside the new parent.
    if (editor->isOnDesktop())
        editor->removeFromDesktop();
    // JUCE makes its X11 window a child of the host's.
    editor->addToDesktop (0, reinterpret_cast<void*> (window->x11));
    flushX11Requests();
    return editor->isOnDesktop();
}

bool ClapGui::show()
{
    if (editor == nullptr)
        return false;
    editor->setVisible (true);
    flushX11Requests();
    return true;
}

bool ClapGui::hide()
{
    if (editor == nullptr)
        return false;
    editor->setVisible (false);
    flushX11Requests();
    return true;
}

void ClapGui::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // The editor resized itself: the host's window follows.
    if (! wasResized || resizingForHost || host.gui == nullptr || host.gui->request_resize == nullptr)
        return;
    uint32_t w = 0, h = 0;
    if (getSize (w, h))
        host.gui->request_resize (host.host, w, h);
}
} // namespace zb::clap
