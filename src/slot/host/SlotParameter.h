#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace zbhost
{
class Host;

/** One of the 64 host-visible slots "s01".."s64" (range 0..1). Its name, steps and texts
    follow the package parameter mapped to it; the value itself is the framework's. Stored ids:
    keep them stable, DAW projects refer to them. */
class SlotParameter : public juce::AudioParameterFloat
{
public:
    SlotParameter (Host& host, int slot);

    /** "s" and the two-digit slot number. */
    static juce::String idFor (int slot);

    const int slot;

    juce::String getName (int maximumStringLength) const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;

private:
    Host& host;
};

} // namespace zbhost
