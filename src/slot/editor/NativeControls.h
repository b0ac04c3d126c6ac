#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>
#include <vector>

namespace zbhost
{
/** Colours of the native controls (ARGB). */
namespace colours
{
    constexpr juce::uint32 text = 0xffe7eaee;
    constexpr juce::uint32 muted = 0xff8b93a0;
    constexpr juce::uint32 error = 0xffe8a33b;
    constexpr juce::uint32 accent = 0xff38c6b4;
    constexpr juce::uint32 background = 0xff1b1d22;
    constexpr juce::uint32 band = 0xff24272d;
    constexpr juce::uint32 line = 0xff30343b;
    constexpr juce::uint32 faceBackground = 0xff0e0e11;
} // namespace colours

/** The components of the window without a web view: header, "Controls" strip, keyboard and
    the library panel. Built in every editor; laid out and shown only without a face. */
struct NativeControls
{
    NativeControls();

    /** Every component but the strip's, for showing and hiding them together. */
    std::vector<juce::Component*> all();
    std::vector<juce::Component*> libraryPanel();

    juce::Label title, subtitle, accountLine;
    juce::TextButton loadButton { "Load .zb..." }, libraryButton { "Library" }, openFolder { "Open folder" }, accountButton { "Sign in" };
    juce::ComboBox presets;
    juce::TextEditor search;
    juce::ListBox list;
    juce::ToggleButton pluginsToggle { "Plugins" }, audioToggle { "Audio" };
    juce::Viewport controlsView;
    juce::Component strip;
    std::unique_ptr<juce::MidiKeyboardComponent> keyboard;

    /** The "Controls" strip, rebuilt for every package: attachments go first. */
    std::vector<std::unique_ptr<juce::Component>> stripComponents;
    std::vector<std::unique_ptr<juce::SliderParameterAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<juce::ComboBoxParameterAttachment>> comboAttachments;
    std::vector<std::unique_ptr<juce::ButtonParameterAttachment>> buttonAttachments;

    void clearStrip();
    /** Lays the strip's labels and controls out in rows within the width. */
    void layoutStrip (int width);
};

} // namespace zbhost
