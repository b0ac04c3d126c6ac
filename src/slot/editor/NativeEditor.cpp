// The editor's native controls: the "Controls" strip, the library panel, layout and paint.
#include "slot/editor/HostEditor.h"

#include "slot/host/SlotParameter.h"
#include "slot/sync/SyncService.h"

#include "net/auth/AuthManager.h"

namespace zbhost
{
namespace
{
    constexpr int headerHeight = 48;
    constexpr int keyboardHeight = 72;
    constexpr int margin = 12;

    // Type codes of a package parameter. Only the boolean and enum codes have branches of their
    // own in rebuild; any other value gets a slider.
    constexpr int floatType = 0, intType = 1, boolType = 2, enumType = 3;

    bool signedIn()
    {
        return zb::net::AuthManager::instance().getState() == zb::net::AuthState::signedIn;
    }
} // namespace

// Brings the window in line with the host's current package. It runs at construction and after
// each load, and starts from an empty strip, so it can be repeated freely.
void HostEditor::rebuild()
{
    // A new package ends whatever the face was dragging on the old one.
    closeOpenGestures();
    controls.clearStrip();
    const auto info = host.pluginInfo();
    // An empty id means no package is loaded: the title falls back to the plug-in's own name, and
    // laying out the empty strip shrinks it to height 0.
    if (info.id.isEmpty())
    {
        controls.title.setText (getAudioProcessor()->getName(), juce::dontSendNotification);
        controls.presets.clear (juce::dontSendNotification);
        controls.presets.setVisible (false);
        controls.layoutStrip (controls.controlsView.getMaximumVisibleWidth());
        repaint();
        return;
    }

    controls.title.setText (info.name.isNotEmpty() ? info.name : info.id, juce::dontSendNotification);
    // With a face the strip is not needed, so no native parameter controls or attachments are
    // made.
    if (facePage != nullptr)
    {
        lastIdentity = {};
        return;
    }

    controls.subtitle.setText ("v" + info.version, juce::dontSendNotification);
    controls.presets.clear (juce::dontSendNotification);
    // Combo box ids must not be 0, so preset 0 becomes item 1; the presets callback subtracts the
    // 1 again.
    for (int i = 0; i < info.presetNames.size(); ++i)
        controls.presets.addItem (info.presetNames[i], i + 1);
    // The preset box also stays hidden while the library is open; setLibraryVisible brings it back
    // on closing.
    controls.presets.setVisible (! info.presetNames.isEmpty() && ! libraryShown);

    bool first = true;
    juce::String group;
    for (const auto& p : info.parameters)
    {
        auto* parameter = host.slotParameter (p.slot);
        // Skipping comes before the header test, so a group whose parameters are all skipped
        // leaves no header behind.
        if (p.slot < 1 || parameter == nullptr)
            continue;
        // A header is added whenever the group differs from the one before, so groups A, A, B, A
        // give the headers A, B, A. The first flag is needed because a leading parameter with an
        // empty group would otherwise match the empty start value and get no "Controls" header.
        if (first || p.group != group)
        {
            auto header = std::make_unique<juce::Label> (juce::String(), p.group.isNotEmpty() ? p.group : juce::String ("Controls"));
            header->setFont (juce::Font (11.0f, juce::Font::bold));
            header->setColour (juce::Label::textColourId, juce::Colour (colours::muted));
            header->getProperties().set ("group", true);
            controls.strip.addAndMakeVisible (*header);
            controls.stripComponents.push_back (std::move (header));
            group = p.group;
            first = false;
        }
        auto name = std::make_unique<juce::Label> (juce::String(), p.name);
        name->setJustificationType (juce::Justification::centred);
        name->setFont (juce::Font (12.0f));
        name->setColour (juce::Label::textColourId, juce::Colour (colours::text));
        // layoutStrip recognises labels by this property, and the control pushed next takes its
        // place from this label.
        name->getProperties().set ("name", true);
        controls.strip.addAndMakeVisible (*name);
        controls.stripComponents.push_back (std::move (name));

        std::unique_ptr<juce::Component> control;
        if (p.type == enumType)
        {
            auto box = std::make_unique<juce::ComboBox>();
            // The items must be in the box before the attachment is made, because the attachment
            // selects the current value at once by its position among them.
            for (int o = 0; o < p.options.size(); ++o)
                box->addItem (p.options[o], o + 1);
            controls.comboAttachments.push_back (std::make_unique<juce::ComboBoxParameterAttachment> (*parameter, *box));
            control = std::move (box);
        }
        else if (p.type == boolType)
        {
            auto toggle = std::make_unique<juce::ToggleButton>();
            controls.buttonAttachments.push_back (std::make_unique<juce::ButtonParameterAttachment> (*parameter, *toggle));
            control = std::move (toggle);
        }
        else
        {
            auto slider = std::make_unique<juce::Slider> (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
            slider->setTextBoxIsEditable (true);
            slider->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 100, 18);
            slider->setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (colours::accent));
            // The attachment installs its own text functions on the slider, so the host's must be
            // assigned afterwards to take effect. updateText then redraws the value already set by
            // the attachment with the host's wording.
            controls.sliderAttachments.push_back (std::make_unique<juce::SliderParameterAttachment> (*parameter, *slider));
            // The lambdas outlive this loop and the local package info, so they keep a copy of the
            // slot number, not a reference to p.
            const int slot = p.slot;
            slider->textFromValueFunction = [this, slot] (double value)
            { return host.slotText (slot, (float) value); };
            slider->valueFromTextFunction = [this, slot] (const juce::String& text)
            { return (double) host.slotValueForText (slot, text); };
            slider->updateText();
            control = std::move (slider);
        }
        control->getProperties().set ("slot", p.slot);
        controls.strip.addAndMakeVisible (*control);
        controls.stripComponents.push_back (std::move (control));
    }
    juce::ignoreUnused (floatType, intType);
    controls.layoutStrip (juce::jmax (1, controls.controlsView.getMaximumVisibleWidth()));
    repaint();
}

// Replaces only the full list. shownPlugins keeps its old entries until refreshList filters again.
void HostEditor::rescanPlugins()
{
    plugins = scanLibrary (host.instrument);
}

// Swaps the parameter strip for the library panel or back, since both use the same area of the
// window. With a face only the flag changes, and timerCallback reads it to decide on account
// refreshes.
void HostEditor::setLibraryVisible (bool shown)
{
    libraryShown = shown;
    if (facePage != nullptr)
        return;
    if (shown)
    {
        // The scan must come first, because refreshList filters the entries it leaves in plugins.
        rescanPlugins();
        refreshList();
    }
    controls.libraryButton.setToggleState (shown, juce::dontSendNotification);
    for (auto* c : controls.libraryPanel())
        c->setVisible (shown);
    if (shown && signedIn())
        SyncService::instance().start (60000);
    controls.controlsView.setVisible (! shown);
    controls.presets.setVisible (! shown && controls.presets.getNumItems() > 0);
    // JUCE can give keyboard focus only to a component that is really on screen, hence isShowing
    // and not just the visible flag.
    if (shown && controls.search.isShowing())
        controls.search.grabKeyboardFocus();
    resized();
    repaint();
}

void HostEditor::setAudioMode (bool audio)
{
    audioMode = audio;
    // Both toggles call this method when clicked, so their state is set without a notification.
    controls.audioToggle.setToggleState (audio, juce::dontSendNotification);
    controls.pluginsToggle.setToggleState (! audio, juce::dontSendNotification);
    controls.search.setTextToShowWhenEmpty (audio ? "Search your audio: title, prompt, tag" : "Search your Library", juce::Colour (colours::muted));
    // Leaving the audio list also ends any preview that is still playing.
    if (! audio)
        host.audition.stop();
    refreshList();
    refreshAccount();
    if (controls.search.isShowing())
        controls.search.grabKeyboardFocus();
}

void HostEditor::refreshList()
{
    const auto text = controls.search.getText().trim();
    if (audioMode)
    {
        searchAudio (text);
    }
    else
    {
        const auto wanted = text.toLowerCase();
        shownPlugins.clear();
        // The query is matched as one piece, ignoring case, in the name, category and description
        // joined by spaces. "warm delay" finds a plugin named "Warm" in category "Delay", but
        // "delay warm" does not.
        for (const auto& p : plugins)
            if (wanted.isEmpty() || (p.name + " " + p.category + " " + p.description).toLowerCase().contains (wanted))
                shownPlugins.push_back (p);
    }
    controls.list.updateContent();
    controls.list.repaint();
}

int HostEditor::getNumRows()
{
    // An empty list still reports one row, so paintListBoxItem has a place to draw its
    // explanation.
    return juce::jmax (1, (int) (audioMode ? audioRows.size() : shownPlugins.size()));
}

void HostEditor::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    const auto message = [&] (const juce::String& text)
    {
        g.setColour (juce::Colour (colours::muted));
        g.setFont (13.0f);
        g.drawFittedText (text, 8, 0, width - 16, height, juce::Justification::centredLeft, 2);
    };

    if (! audioMode)
    {
        // plugins is the whole library and shownPlugins the filtered part, so an empty library and
        // a search without hits get different texts. The void() gives both branches of the
        // conditional the same type.
        if (plugins.empty())
            return row == 0 ? message ("Your Library is empty. Sign in to get the plugins you build on Zembroline, or drop a .zb here.") : void();
        if (shownPlugins.empty())
            return row == 0 ? message ("Nothing in your Library matches that.") : void();
        // The placeholder row and rows painted before the list has caught up can lie outside the
        // vector, so the index is checked before use.
        if (row < 0 || row >= (int) shownPlugins.size())
            return;
        const auto& p = shownPlugins[(size_t) row];
        if (selected)
            g.fillAll (juce::Colour (colours::band));
        g.setColour (juce::Colour (colours::text));
        g.setFont (juce::Font (14.0f, juce::Font::bold));
        g.drawText (p.name, 8, 4, width - 16, 20, juce::Justification::centredLeft);
        g.setColour (juce::Colour (colours::muted));
        g.setFont (12.0f);
        g.drawText ("v" + p.version + "   " + p.category, 8, 24, width - 16, 16, juce::Justification::centredLeft);
        return;
    }

    if (audioRows.empty())
    {
        if (row != 0)
            return;
        // A search text explains the empty list first; only without one does the sign-in state
        // choose the message.
        if (controls.search.getText().trim().isNotEmpty())
            return message ("No audio matches that.");
        return message (signedIn() ? "No audio yet. Songs, stems and sounds you make on Zembroline show up here."
                                   : "Sign in to see the audio you've made on Zembroline.");
    }
    if (row < 0 || row >= (int) audioRows.size())
        return;
    const auto& r = audioRows[(size_t) row];
    const bool local = hasLocalFile (r);
    // Local is tested first, so a record without a file on disk is not marked as playing.
    const bool playing = local && host.audition.currentFile() == r.local_file;
    if (selected || playing)
        g.fillAll (juce::Colour (colours::band));
    g.setColour (juce::Colour (playing ? colours::accent : colours::text));
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    // The marker is not ASCII, so it goes through CharPointer_UTF8; a juce::String made from a
    // plain char pointer expects ASCII.
    g.drawText (juce::String (playing ? juce::CharPointer_UTF8 ("\xe2\x96\xb6 ") : juce::CharPointer_UTF8 ("")) + r.title, 8, 4, width - 16, 20, juce::Justification::centredLeft);
    // A running download takes precedence over the file check, so its row reads "Downloading..."
    // until downloadingId changes.
    const juce::String status = r.id == downloadingId ? "Downloading..." : local ? "Saved"
                                                                                 : "Online";
    g.setColour (juce::Colour (colours::muted));
    g.setFont (12.0f);
    g.drawText (status + "   " + r.detailLine(), 8, 24, width - 16, 16, juce::Justification::centredLeft);
}

void HostEditor::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    // A single click acts like the return key: it loads the plugin or passes the row to
    // audioClicked.
    returnKeyPressed (row);
}

void HostEditor::returnKeyPressed (int row)
{
    if (audioMode)
    {
        audioClicked (row);
        return;
    }
    if (row < 0 || row >= (int) shownPlugins.size())
        return;
    // The result is an error text and empty on success. Success closes the library, while a
    // failure leaves it open so that another entry can be picked.
    const auto result = host.loadFile (shownPlugins[(size_t) row].file);
    showMessage (result, true);
    if (result.isEmpty())
        setLibraryVisible (false);
}

// Places every native component, including hidden ones, so switching the library needs no separate
// layout. The header is filled from the right edge inwards, and the title and subtitle share what
// is left.
void HostEditor::layoutNative()
{
    auto& c = controls;
    const int width = getWidth(), height = getHeight();
    const int contentWidth = width - 2 * margin;
    const int header = juce::jmin (headerHeight, height);
    const int buttonHeight = juce::jmax (0, header - 18);

    int right = width - margin;
    c.loadButton.setBounds (right - 96, 9, 96, buttonHeight);
    right -= 96 + 6;
    c.libraryButton.setBounds (right - 72, 9, 72, buttonHeight);
    right -= 72 + 6;
    c.presets.setBounds (right - 160, 9, 160, buttonHeight);
    right -= 160 + 8;
    // At width 600 the three buttons leave right at 240, so rest is 228 and the title and subtitle
    // get 114 each. On wide windows the title stops at 260 and the subtitle takes the remainder.
    const int rest = juce::jmax (0, right - margin);
    const int titleWidth = juce::jmin (260, rest / 2);
    c.title.setBounds (margin, 9, titleWidth, buttonHeight);
    c.subtitle.setBounds (margin + titleWidth, 9, rest - titleWidth, buttonHeight);

    // The keyboard gives up height before the header does, and takes none when the editor has no
    // keyboard.
    const int keyboard = c.keyboard != nullptr ? juce::jmin (keyboardHeight, juce::jmax (0, height - header)) : 0;
    if (c.keyboard != nullptr)
    {
        c.keyboard->setBounds (0, height - keyboard, width, keyboard);
        // The whole range across the window.
        int whiteKeys = 0;
        // Only white keys take up width, as black ones overlap them. Notes 36 to 96 hold 36 white
        // keys, so a 600 wide window gives each about 16.7.
        for (int note = c.keyboard->getRangeStart(); note <= c.keyboard->getRangeEnd(); ++note)
            whiteKeys += juce::MidiMessage::isMidiNoteBlack (note) ? 0 : 1;
        c.keyboard->setKeyWidth ((float) width / (float) juce::jmax (1, whiteKeys));
        c.keyboard->setVisible (true);
    }

    c.controlsView.setBounds (juce::Rectangle<int> (0, header, width, height - header - keyboard).reduced (8));
    // The strip wraps by width, so it has to be laid out again after the viewport's bounds change.
    c.layoutStrip (juce::jmax (1, c.controlsView.getMaximumVisibleWidth()));

    int y = header + 12;
    c.pluginsToggle.setBounds (margin, y, 74, 30);
    c.audioToggle.setBounds (margin + 74 + 8, y, 64, 30);
    c.openFolder.setBounds (margin + contentWidth - 104, y, 104, 30);
    c.accountButton.setBounds (margin + contentWidth - 104 - 8 - 96, y, 96, 30);
    const int searchX = margin + 74 + 8 + 64 + 8;
    // The search box takes the gap between the audio toggle and the account button: at width 600
    // it runs from 166 to 372, which is 206 wide.
    c.search.setBounds (searchX, y, juce::jmax (0, c.accountButton.getX() - 8 - searchX), 30);
    y += 30 + 4;
    c.accountLine.setBounds (margin, y, contentWidth, 20);
    y += 20 + 4;
    // The list gets what remains above the keyboard: at height 420 with the keyboard shown it
    // starts at 118 and is 420 - 72 - 8 - 118 = 222 high.
    c.list.setBounds (margin, y, contentWidth, juce::jmax (0, height - keyboard - 8 - y));
}

void HostEditor::paintNative (juce::Graphics& g)
{
    g.fillAll (juce::Colour (colours::background));
    g.setColour (juce::Colour (colours::band));
    g.fillRect (0, 0, getWidth(), headerHeight);
    g.setColour (juce::Colour (colours::line));
    g.fillRect (0, headerHeight, getWidth(), 1);
    // The hint is drawn in the viewport's area, which the library panel also covers, so it is left
    // out while the library is open.
    if (! host.hasPlugin() && ! libraryShown)
    {
        const auto area = controls.controlsView.getBounds().toFloat();
        g.drawRoundedRectangle (area, 10.0f, 1.5f);
        g.setColour (juce::Colour (colours::muted));
        g.setFont (14.0f);
        g.drawFittedText ("No plugin loaded. Drop a .zb here or pick one from the Library.", area.toNearestInt().reduced (16), juce::Justification::centred, 2);
    }
}

} // namespace zbhost
