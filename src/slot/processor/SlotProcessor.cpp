/*
 * Forwards the DAW's calls for state, bypass and track facts to the shared host and answers the
 * remaining queries with fixed values. The constructor links the two sides: it registers each
 * parameter with JUCE and hands the same pointer to the host.
 */
#include "slot/processor/SlotProcessor.h"

#include "slot/host/SlotParameter.h"

namespace zbhost
{
SlotProcessor::SlotProcessor (const BusesProperties& buses, bool instrument)
    : juce::AudioProcessor (buses)
    , host (*this, instrument)
{
    // Slots count from 1. The order of the addParameter calls sets the parameter indices the DAW
    // sees: slot 1 gets index 0, and bypass comes after the last slot.
    for (int slot = 1; slot <= Host::numSlots; ++slot)
    {
        auto* parameter = new SlotParameter (host, slot);
        // addParameter takes ownership, so the pointer given to the host must not be deleted
        // there.
        addParameter (parameter);
        host.setSlotParameter (slot, parameter);
    }
    auto* bypass = new juce::AudioParameterBool (juce::ParameterID ("bypass", 1), "Bypass", false);
    addParameter (bypass);
    host.setBypassParameter (bypass);
}

SlotProcessor::~SlotProcessor() = default;

void SlotProcessor::releaseResources() {}

bool SlotProcessor::producesMidi() const
{
    return false;
}

bool SlotProcessor::supportsMPE() const
{
    return false;
}

bool SlotProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorParameter* SlotProcessor::getBypassParameter() const
{
    return host.bypassParameter();
}

bool SlotProcessor::hasEditor() const
{
    return true;
}

int SlotProcessor::getNumPrograms()
{
    // JUCE expects at least one program, even from a processor without any.
    return 1;
}

int SlotProcessor::getCurrentProgram()
{
    return 0;
}

void SlotProcessor::setCurrentProgram (int) {}

const juce::String SlotProcessor::getProgramName (int)
{
    return {};
}

void SlotProcessor::changeProgramName (int, const juce::String&) {}

void SlotProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    host.saveState (destination);
}

void SlotProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    host.restoreState (data, sizeInBytes);
}

void SlotProcessor::updateTrackProperties (const TrackProperties& properties)
{
    host.updateTrackProperties (properties);
}

} // namespace zbhost
