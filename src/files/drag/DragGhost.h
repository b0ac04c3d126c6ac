#pragma once

#include "files/drag/DragImage.h"

#include <memory>

namespace zb
{
/** The card shown under the pointer during a drag-out: a top-level, always-on-top ARGB window
    of our own on the X display that never takes the focus and has an empty input shape, so
    the drop target under the pointer is the window beneath it. Nothing is shown when there is
    no display, no 32-bit visual or the image is empty; the drag then runs without a ghost.
    Message thread. */
class DragGhost
{
public:
    explicit DragGhost (const DragImage& image);
    ~DragGhost();

    /** Places the card's hot spot on the pointer, above other windows. */
    void moveToCursor();

    bool isShown() const;

    /** The X window id, 0 when none: for tests. */
    unsigned long windowId() const;

private:
    struct Native;
    std::unique_ptr<Native> native;
};
} // namespace zb
