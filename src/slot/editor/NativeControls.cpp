/*
 * Sets up the native widgets and manages the scrolling strip of parameter controls. The strip is a
 * flat list in which a header or a name label carries a property that layoutStrip reads, and each
 * control comes directly after its label. That order must be kept when the list is filled, since a
 * control is placed from the position of the label before it.
 */
#include "slot/editor/NativeControls.h"

namespace zbhost
{
NativeControls::NativeControls()
{
    title.setColour (juce::Label::textColourId, juce::Colour (colours::text));
    subtitle.setColour (juce::Label::textColourId, juce::Colour (colours::muted));
    subtitle.setJustificationType (juce::Justification::centredRight);
    accountLine.setColour (juce::Label::textColourId, juce::Colour (colours::muted));
    presets.setTextWhenNothingSelected ("Presets");
    search.setTextToShowWhenEmpty ("Search your Library", juce::Colour (colours::muted));
    list.setRowHeight (44);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colour (colours::background));
    for (auto* toggle : { &pluginsToggle, &audioToggle })
    {
        // The shared radio group switches one toggle off when the other is clicked.
        toggle->setRadioGroupId (1);
        toggle->setClickingTogglesState (true);
        // The cast selects the 0 to 255 alpha overload: 0x59 is 89, about 35 percent opaque.
        toggle->setColour (juce::ToggleButton::tickColourId, juce::Colour (colours::accent).withAlpha ((juce::uint8) 0x59));
    }
    pluginsToggle.setToggleState (true, juce::dontSendNotification);
    // False leaves ownership with this struct. The strip is a member, so the viewport must not
    // delete it.
    controlsView.setViewedComponent (&strip, false);
    controlsView.setScrollBarsShown (true, false);
}

std::vector<juce::Component*> NativeControls::libraryPanel()
{
    return { &search, &list, &openFolder, &accountButton, &accountLine, &pluginsToggle, &audioToggle };
}

std::vector<juce::Component*> NativeControls::all()
{
    std::vector<juce::Component*> components { &title, &subtitle, &loadButton, &libraryButton, &presets, &controlsView };
    for (auto* c : libraryPanel())
        components.push_back (c);
    // The keyboard exists only when the editor was given a keyboard state.
    if (keyboard != nullptr)
        components.push_back (keyboard.get());
    return components;
}

// Attachments refer to their controls and deregister from them when destroyed, so they must go
// before stripComponents frees those controls.
void NativeControls::clearStrip()
{
    sliderAttachments.clear();
    comboAttachments.clear();
    buttonAttachments.clear();
    strip.removeAllChildren();
    stripComponents.clear();
}

// With width 350 there are 350 / 112 = 3 columns. One header and four parameters put the header at
// y 0, three cells at y 22 and the fourth at y 172, for a height of 322.
void NativeControls::layoutStrip (int width)
{
    constexpr int cellWidth = 112, cellHeight = 150, headerHeight = 22;
    const int columns = juce::jmax (1, width / cellWidth);
    int x = 0, y = 0, column = 0;
    for (auto& component : stripComponents)
    {
        if (component->getProperties().contains ("group"))
        {
            // A header closes a partly filled row, so the next group starts below it.
            if (column > 0)
                y += cellHeight;
            column = 0;
            x = 0;
            component->setBounds (0, y, width, headerHeight);
            y += headerHeight;
            continue;
        }
        if (component->getProperties().contains ("name"))
        {
            // The wrap waits for the next label, so a row that is exactly full leaves no empty row
            // behind it.
            if (column == columns)
            {
                column = 0;
                x = 0;
                y += cellHeight;
            }
            x = column * cellWidth;
            component->setBounds (x, y, cellWidth, 18);
            ++column;
            continue;
        }
        // The control under its name label.
        component->setBounds (x + 6, y + 20, cellWidth - 12, dynamic_cast<juce::Slider*> (component.get()) != nullptr ? 124 : 26);
    }
    strip.setSize (width, y + (column > 0 ? cellHeight : 0));
}

} // namespace zbhost
