#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zb
{
/** The card that follows the pointer during a drag-out, in physical pixels: premultiplied
    32-bit pixels, rows top to bottom, bytes blue, green, red, alpha. The hot spot is the
    point under the pointer. */
struct DragImage
{
    int width = 0, height = 0;
    int hotX = 0, hotY = 0;
    std::vector<std::uint8_t> pixels;
};

/** Draws the card: an icon tile with six bars, the label (or "Audio") and an optional second
    line, at the display scale (at least 1). UTF-8 texts. Message thread. */
DragImage renderDragImage (const std::string& label, const std::string& meta, float scale);

/** The main display's scale factor, at least 1. Message thread. */
float mainDisplayScale();
} // namespace zb
