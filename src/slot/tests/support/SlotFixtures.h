#pragma once

// Packages for the slot tests: the engine's runtime fixtures zipped into ".zb" bytes, a temporary
// library and slots folder, and a shell processor for either kind of slot.

#include "slot/host/Host.h"
#include "slot/host/SlotParameter.h"

#include "tests/runtime/RuntimeFixtures.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>

namespace slottest
{
inline juce::MemoryBlock zipOf (const zb::PackageFiles& files)
{
    juce::ZipFile::Builder builder;
    for (const auto& [name, bytes] : files)
        builder.addEntry (new juce::MemoryInputStream (bytes.data(), bytes.size(), true), 9, juce::String (name), juce::Time (2026, 0, 1, 0, 0));
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    builder.writeToStream (out, nullptr);
    out.flush();
    return block;
}

inline juce::MemoryBlock zipOf (const rt::Package& package)
{
    return zipOf (package.files());
}

/** ZB_LIBRARY_DIR and ZB_SLOTS_DIR point into a fresh temporary folder for the fixture's life. */
class TempFolders
{
public:
    TempFolders()
    {
        root.createDirectory();
        ::setenv ("ZB_LIBRARY_DIR", root.getChildFile ("library").getFullPathName().toRawUTF8(), 1);
        ::setenv ("ZB_SLOTS_DIR", root.getChildFile ("slots").getFullPathName().toRawUTF8(), 1);
        root.getChildFile ("slots").createDirectory();
    }
    ~TempFolders() { root.deleteRecursively(); }

    juce::File plugins() const { return root.getChildFile ("library").getChildFile ("Plugins"); }
    juce::File slots() const { return root.getChildFile ("slots"); }
    juce::File file (const juce::String& name) const { return root.getChildFile (name); }

    /** Writes the package into the Plugins folder under the given file name. */
    juce::File addPackage (const juce::String& fileName, const juce::MemoryBlock& bytes) const
    {
        plugins().createDirectory();
        auto f = plugins().getChildFile (fileName);
        f.replaceWithData (bytes.getData(), bytes.getSize());
        return f;
    }

    // A name of its own: test processes run side by side, and two that took the same "next
    // free" name would delete each other's files.
    const juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("zb-slot-test-" + juce::Uuid().toString());
};

/** A processor of either slot kind with the 64 slot parameters and bypass, as the slot
    processors register them. */
class SlotShell : public juce::AudioProcessor
{
public:
    explicit SlotShell (bool instrument)
        : juce::AudioProcessor (instrument ? BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                           : BusesProperties()
                                                 .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                                 .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
        , host (*this, instrument)
    {
        for (int slot = 1; slot <= zbhost::Host::numSlots; ++slot)
        {
            auto* p = new zbhost::SlotParameter (host, slot);
            addParameter (p);
            host.setSlotParameter (slot, p);
        }
        auto* b = new juce::AudioParameterBool (juce::ParameterID ("bypass", 1), "Bypass", false);
        addParameter (b);
        host.setBypassParameter (b);
    }

    const juce::String getName() const override { return "shell"; }
    void prepareToPlay (double rate, int block) override { host.prepare (rate, block); }
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) override { host.process (b, m, nullptr); }
    double getTailLengthSeconds() const override { return 0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    zbhost::SlotParameter* slot (int s) { return host.slotParameter (s); }

    zbhost::Host host;
};

/** The element's attribute names in document order. */
inline juce::StringArray attributeNames (const juce::XmlElement& xml)
{
    juce::StringArray names;
    for (int i = 0; i < xml.getNumAttributes(); ++i)
        names.add (xml.getAttributeName (i));
    return names;
}

/** A mono 16-bit WAV tone. */
inline juce::MemoryBlock toneWav (int frames, double rate, double frequency = 440.0, int channels = 1)
{
    std::vector<float> interleaved ((size_t) frames * (size_t) channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            interleaved[(size_t) (i * channels + c)] = (float) (0.5 * std::sin (2.0 * M_PI * frequency * (c + 1) * i / rate));
    const auto bytes = rt::wav16 (interleaved, channels, (uint32_t) rate);
    return { bytes.data(), bytes.size() };
}

/** The synth package with ui files, for the face data. */
inline rt::Package synthWithUi()
{
    auto p = rt::synth();
    p.extra["ui/skin.json"] = rt::bytesOf (R"({"css":"look.css","accent":"#ff0000"})");
    p.extra["ui/look.css"] = rt::bytesOf ("body{color:red}");
    p.extra["ui/layout.json"] = rt::bytesOf (R"({"panels":[]})");
    p.extra["ui/Fonts/Title.WOFF2"] = { 1, 2, 3 };
    p.extra["ui/img/knob.png"] = { 137, 80, 78, 71 };
    p.extra["ui/notes.txt"] = rt::bytesOf ("not an asset");
    return p;
}

} // namespace slottest
