/*
 * Draws the drag card with JUCE and hands it over as raw pixels, so the code that shows it needs
 * no JUCE type. Layout and text are measured in unscaled units, a transform enlarges the drawing,
 * and the hot spot is scaled to match.
 */
#include "files/drag/DragImage.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zb
{
float mainDisplayScale()
{
    // Without a display, or with a scale below 1, the answer is 1.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return juce::jmax (1.0f, (float) display->scale);
    return 1.0f;
}

DragImage renderDragImage (const std::string& labelText, const std::string& metaText, float scale)
{
    const float s = juce::jmax (1.0f, scale);
    const auto label = labelText.empty() ? juce::String ("Audio") : juce::String::fromUTF8 (labelText.c_str());
    const auto meta = juce::String::fromUTF8 (metaText.c_str());

    const juce::Font labelFont (13.0f, juce::Font::bold);
    const juce::Font metaFont (11.0f, juce::Font::plain);

    const float textWidth = juce::jmax (labelFont.getStringWidthFloat (label), meta.isEmpty() ? 0.0f : metaFont.getStringWidthFloat (meta));
    // The 44 units on the left hold the tile, the 14 are right margin. A text 100 wide gives 158;
    // one of 60 gives 118, raised to 150; one of 400 is held at 340 and drawn with an ellipsis.
    const int width = juce::jlimit (150, 340, juce::roundToInt (textWidth + 44.0f + 14.0f));
    const int height = meta.isNotEmpty() ? 46 : 38;

    // Cleared to transparent, so the corners outside the rounded card don't show.
    juce::Image image (juce::Image::ARGB, juce::roundToInt (width * s), juce::roundToInt (height * s), true);
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (s));

        // The half-unit inset keeps the 1-unit outline, which is centred on the edge, inside the
        // image.
        const juce::Rectangle<float> card (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f);
        g.setColour (juce::Colour (0xf01b1b21));
        g.fillRoundedRectangle (card, 10.0f);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x24));
        g.drawRoundedRectangle (card, 10.0f, 1.0f);

        const float tileY = (float) (height - 28) / 2.0f;
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff6d5dfc), 8.0f, tileY, juce::Colour (0xffe35c91), 36.0f, tileY + 28.0f, false));
        g.fillRoundedRectangle (8.0f, tileY, 28.0f, 28.0f, 7.0f);

        const float bars[] = { 0.35f, 0.7f, 1.0f, 0.55f, 0.8f, 0.4f };
        const float centre = tileY + 14.0f;
        g.setColour (juce::Colours::white);
        for (int i = 0; i < 6; ++i)
        {
            // Heights run from 4.9 to 14 units, so the tallest bar fills half of the 28-unit tile.
            const float h = 14.0f * bars[i];
            g.fillRoundedRectangle (14.0f + 3.0f * (float) i, centre - h / 2.0f, 1.8f, h, 0.9f);
        }

        g.setFont (labelFont);
        const auto labelArea = meta.isNotEmpty() ? juce::Rectangle<int> (44, 7, width - 54, 18) : juce::Rectangle<int> (44, 0, width - 54, height);
        g.drawText (label, labelArea, juce::Justification::centredLeft, true);

        if (meta.isNotEmpty())
        {
            g.setFont (metaFont);
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x8c));
            g.drawText (meta, juce::Rectangle<int> (44, 24, width - 54, 15), juce::Justification::centredLeft, true);
        }
    }

    DragImage result;
    result.width = image.getWidth();
    result.height = image.getHeight();
    // At scale 2 a two-line card, 46 units high, gets 32, 46: halfway down and inside the tile.
    result.hotX = juce::roundToInt (16.0f * s);
    result.hotY = juce::roundToInt ((float) height / 2.0f * s);
    result.pixels.resize ((size_t) result.width * (size_t) result.height * 4);

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    // Rows are copied one by one because JUCE's line stride can be longer than width times 4,
    // while the result is tightly packed.
    for (int y = 0; y < result.height; ++y)
        std::memcpy (result.pixels.data() + (size_t) y * (size_t) result.width * 4, data.getLinePointer (y), (size_t) result.width * 4);
    return result;
}
} // namespace zb
