/*
 * Presents a fixed parameter to the DAW and asks Host for its name, steps and texts on each call,
 * so these follow the loaded package while id and range stay the same. It keeps a reference to the
 * Host, which therefore has to outlive it.
 */
#include "slot/host/SlotParameter.h"

#include "slot/host/Host.h"

namespace zbhost
{
SlotParameter::SlotParameter (Host& ownerHost, int slotNumber)
    : juce::AudioParameterFloat (juce::ParameterID (idFor (slotNumber), 1), "P" + juce::String (slotNumber), juce::NormalisableRange<float> (0.0f, 1.0f), 0.0f)
    , slot (slotNumber)
    , host (ownerHost)
{
}

juce::String SlotParameter::idFor (int slot)
{
    // Slot 7 gives "s07" and slot 12 gives "s12".
    return "s" + juce::String (slot).paddedLeft ('0', 2);
}

juce::String SlotParameter::getName (int maximumStringLength) const
{
    return host.slotName (slot).substring (0, maximumStringLength);
}

int SlotParameter::getNumSteps() const
{
    return host.slotSteps (slot);
}

bool SlotParameter::isDiscrete() const
{
    // Any step count other than the continuous marker makes the slot discrete, including the two
    // steps of a boolean.
    return host.slotSteps (slot) != Host::continuousSteps;
}

bool SlotParameter::isBoolean() const
{
    return host.isBooleanSlot (slot);
}

juce::String SlotParameter::getText (float normalisedValue, int maximumStringLength) const
{
    return host.slotText (slot, normalisedValue).substring (0, maximumStringLength);
}

float SlotParameter::getValueForText (const juce::String& text) const
{
    return host.slotValueForText (slot, text);
}

} // namespace zbhost
