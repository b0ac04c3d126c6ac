#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace zb::pluginhost
{
/** Main-bus channel counts of one layout: 0 is a disabled or absent bus. */
struct Layout
{
    int inputs = 0;
    int outputs = 0;
};

/** What the plug-in under test must show, from the variable ZB_PLUGIN that CTest sets: five
    fields separated by "|":
    - the .vst3 bundle;
    - the name it reports;
    - the layouts it accepts, "in:out" separated by commas, the default first;
    - the layouts it must refuse;
    - "1" when its output equals its input (a mono input on both outputs). */
struct Expectations
{
    juce::String bundle;
    juce::String name;
    std::vector<Layout> layouts;
    std::vector<Layout> rejected;
    bool passesThrough = false;

    static Expectations fromEnvironment();
};

/** Loads the bundle's first plug-in prepared for the rate and block size; null with the
    reason in error when it cannot. Message thread. */
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::String& bundle, double sampleRate, int blockSize, juce::String& error);

/** The plug-in's buses with the main ones set to the layout (0 disables a bus); a plug-in
    without an input bus (an instrument) keeps none. */
juce::AudioProcessor::BusesLayout toBusesLayout (const juce::AudioProcessor& plugin, Layout layout);

/** A play head that reports a playing transport advancing with the processed samples. */
class RunningPlayHead : public juce::AudioPlayHead
{
public:
    explicit RunningPlayHead (double sampleRate);
    juce::Optional<PositionInfo> getPosition() const override;
    void advance (int samples);

private:
    double rate;
    std::atomic<juce::int64> position { 0 };
};

/** Fills every channel with a different deterministic noise. */
void fillNoise (juce::AudioBuffer<float>& buffer, int numSamples, juce::Random& random);

/** For a plug-in that takes MIDI, the notes of one block: every eighth block starts a chord,
    the fourth after it ends it. Never allocates when the buffer has room (ensureSize). */
void addTestNotes (juce::MidiBuffer& midi, int block, int numSamples);

/** True when every sample of the first numSamples is a finite number. */
bool allFinite (const juce::AudioBuffer<float>& buffer, int numSamples);
} // namespace zb::pluginhost
