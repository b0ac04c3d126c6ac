/*
 * Translates the editor's drag callbacks into bridge calls, with points converted to page pixels.
 * Enter, exit and drop are passed on each time; moves alone are limited by the clock. A drop first
 * grants its paths, then ends the hover and last hands the files over.
 */
#include "bridge/core/DropForwarder.h"

#include "bridge/folders/GrantedPaths.h"

#include <cmath>

namespace zb
{
namespace
{
    constexpr juce::int64 moveIntervalMs = 32;
}

// An empty clock means the system's wall clock.
DropForwarder::DropForwarder (Bridge& b, std::function<float()> scale, Clock c)
    : bridge (b)
    , uiScale (std::move (scale))
    , clock (c ? std::move (c) : Clock ([]
                                        { return juce::Time::currentTimeMillis(); }))
{
}

juce::Point<int> DropForwarder::toPage (juce::Point<int> position) const
{
    const double scale = uiScale ? (double) uiScale() : 1.0;
    // A scale of zero or less counts as 1, which avoids dividing by zero. At scale 1.25 the point
    // (100, 50) becomes (80, 40).
    const double s = scale > 0.0 ? scale : 1.0;
    // nearbyint rounds halves to even in the default rounding mode.
    return { (int) std::nearbyint (position.x / s), (int) std::nearbyint (position.y / s) };
}

void DropForwarder::dragEnter (juce::Point<int> position)
{
    const auto page = toPage (position);
    bridge.emitDragOver (page.x, page.y, true);
}

void DropForwarder::dragMove (juce::Point<int> position)
{
    const auto now = clock();
    // After a move sent at 1000, one at 1032 is skipped and one at 1033 goes out. A skipped move
    // leaves the time alone, so steady movement still gets through.
    if (now - lastMoveSent <= moveIntervalMs)
        return;
    lastMoveSent = now;

    const auto page = toPage (position);
    bridge.emitDragOver (page.x, page.y, true);
}

void DropForwarder::dragExit()
{
    bridge.emitDragOver (0, 0, false);
}

void DropForwarder::filesDropped (const juce::StringArray& paths, juce::Point<int> position)
{
    // Granted before the hand-over, so the import starts with every path already allowed.
    for (const auto& path : paths)
        grantPath (path);

    // The page leaves its hover state before the drop is handled.
    bridge.emitDragOver (0, 0, false);
    const auto page = toPage (position);
    bridge.handleDrop (paths, page.x, page.y);
}
} // namespace zb
