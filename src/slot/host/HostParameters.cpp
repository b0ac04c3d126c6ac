/*
 * Translates a package parameter between the 0..1 slot value of the DAW, the engine's plain value,
 * and the text or JSON value used for display and by the face. Slots count from 1 and find their
 * engine index in the atomic slotToParameter array, while snapshot and presetId are used under the
 * lock. Slot changes go through setValueNotifyingHost and reach the engine later, when the audio
 * block notices the difference. Those notifications are made after the lock is released, so
 * callbacks from the DAW do not run under it.
 */
#include "slot/host/Host.h"

#include "slot/host/EngineText.h"
#include "slot/host/SlotParameter.h"

#include <cmath>

namespace zbhost
{
namespace
{
    // The same numbers are used by ParamInfo::type and by the engine's info.type, so they cannot
    // be changed here alone.
    enum ParamType
    {
        floatType = 0,
        intType = 1,
        boolType = 2,
        enumType = 3
    };

} // namespace

// The result points into snapshot.parameters, so use it only while holding the lock. Parameters
// behind no slot all carry 0, hence only numbers from 1 up identify one.
const ParamInfo* Host::parameterForSlot (int slot) const
{
    for (const auto& p : snapshot.parameters)
        if (p.slot == slot)
            return &p;
    return nullptr;
}

juce::String Host::slotName (int slot) const
{
    const juce::ScopedLock sl (lock);
    if (slot >= 1 && slot <= numSlots && engineIndexForSlot (slot) >= 0)
        if (const auto* p = parameterForSlot (slot))
            return p->name;
    // An unmapped slot 7 reads "P7", the same name its SlotParameter was constructed with.
    return "P" + juce::String (slot);
}

int Host::slotSteps (int slot) const
{
    const juce::ScopedLock sl (lock);
    const auto* p = parameterForSlot (slot);
    if (p == nullptr)
        return continuousSteps;
    // The range and option count are asked from the engine, because the host's own copy of the
    // parameter does not hold the range.
    zb::ParamInfo info {};
    if (zb_engine_param_info (engine.get(), p->engineIndex, &info) != 0)
        return continuousSteps;
    switch (info.type)
    {
        case intType:
            // Both ends count: a range of -12 to 12 has 25 steps.
            return (int) (info.max - info.min) + 1;
        case boolType:
            return 2;
        case enumType:
            return info.optionCount;
        default:
            return continuousSteps;
    }
}

bool Host::isBooleanSlot (int slot) const
{
    const juce::ScopedLock sl (lock);
    const auto* p = parameterForSlot (slot);
    return p != nullptr && p->type == boolType;
}

// Takes the one-based slot number and reads the zero-based array. A negative result means out of
// range or unmapped. It needs no lock, so callers that hold one and callers that do not can both
// use it.
int Host::engineIndexForSlot (int slot) const noexcept
{
    if (slot < 1 || slot > numSlots)
        return -1;
    return slotToParameter[(size_t) slot - 1].load();
}

juce::String Host::slotText (int slot, float normalisedValue) const
{
    const juce::ScopedLock sl (lock);
    const int index = engineIndexForSlot (slot);
    // The engine formats plain values, so the slot value is converted first. Without a mapping or
    // a package the number itself is shown, 0.5 as "0.500".
    if (index >= 0 && snapshot.id.isNotEmpty())
    {
        char text[64] = {};
        const double plain = zb_engine_param_from_normalized (engine.get(), index, normalisedValue);
        zb_engine_param_text (engine.get(), index, plain, text, (int) sizeof (text));
        return juce::String::fromUTF8 (text);
    }
    return juce::String (normalisedValue, 3);
}

// The way back from slotText. Text for an unmapped slot is read as the slot value itself, so
// "0.25" gives 0.25.
float Host::slotValueForText (int slot, const juce::String& text) const
{
    const juce::ScopedLock sl (lock);
    const int index = engineIndexForSlot (slot);
    const auto* p = parameterForSlot (slot);
    if (index < 0 || p == nullptr)
        return text.getFloatValue();

    const auto trimmed = text.trim();
    // An option's plain value is its position in the list. Text that matches no label falls
    // through and is read as a number.
    if (p->type == enumType)
        for (int o = 0; o < p->options.size(); ++o)
            if (p->options[o].equalsIgnoreCase (trimmed))
                return (float) zb_engine_param_to_normalized (engine.get(), index, o);

    // Reads the leading number and ignores the unit after it, except for kilohertz: "2.5 kHz"
    // becomes 2500.
    double plain = trimmed.getDoubleValue();
    if (trimmed.containsIgnoreCase ("khz"))
        plain *= 1000.0;
    return (float) zb_engine_param_to_normalized (engine.get(), index, plain);
}

// Sets a parameter from the face by its package id; unknown ids are ignored. The phases "begin"
// and "end" open and close the DAW's gesture around the change, and other phases only set the
// value.
void Host::setParameterById (const juce::String& parameterId, const juce::var& value, const juce::String& phase)
{
    int slot = 0, index = -1;
    double plain = 0.0;
    {
        const juce::ScopedLock sl (lock);
        const ParamInfo* found = nullptr;
        for (const auto& p : snapshot.parameters)
            if (p.id == parameterId)
            {
                found = &p;
                break;
            }
        if (found == nullptr)
            return;

        slot = found->slot;
        index = found->engineIndex;
        switch (found->type)
        {
            case enumType:
            {
                // Options are matched by the engine's stored option value, not by the label as in
                // slotValueForText. No match leaves plain at 0, the first option.
                zb::ParamInfo info {};
                const int options = zb_engine_param_info (engine.get(), index, &info) == 0 ? info.optionCount : 0;
                const auto wanted = value.toString();
                for (int o = 0; o < options; ++o)
                    if (fromEngine (zb_engine_param_option_value (engine.get(), index, o)) == wanted)
                    {
                        plain = o;
                        break;
                    }
                break;
            }
            case boolType:
                plain = (bool) value ? 1.0 : 0.0;
                break;
            default:
                plain = (double) value;
                break;
        }
    }

    // The face is outside input: a value that is not a number never reaches the engine.
    auto* parameter = slotParameter (slot);
    if (parameter == nullptr || ! std::isfinite (plain))
        return;

    float normalised;
    {
        const juce::ScopedLock sl (lock);
        normalised = (float) zb_engine_param_to_normalized (engine.get(), index, plain);
        // After a change by hand the values are no longer those of the selected preset, so its id
        // is dropped.
        presetId.clear();
    }
    // The gesture opens before the value is set and closes after it, so that the change lies
    // inside the gesture the DAW records.
    if (phase == "begin")
        parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalised);
    if (phase == "end")
        parameter->endChangeGesture();
}

juce::var Host::currentValues() const
{
    const juce::ScopedLock sl (lock);
    auto* object = new juce::DynamicObject();
    // The var takes a reference to the new object at once and frees it when the last copy goes.
    juce::var result (object);
    for (const auto& p : snapshot.parameters)
    {
        const auto* parameter = slotParameter (p.slot);
        if (parameter == nullptr)
            continue;
        const double plain = zb_engine_param_from_normalized (engine.get(), p.engineIndex, parameter->get());
        juce::var v;
        switch (p.type)
        {
            case enumType:
            {
                zb::ParamInfo info {};
                const int options = zb_engine_param_info (engine.get(), p.engineIndex, &info) == 0 ? info.optionCount : 0;
                // Keeps the index inside the list: with three options a plain value of 2.6 rounds
                // to 3 and is limited to 2. The inner maximum keeps the upper limit at 0 when
                // there are no options.
                const int option = juce::jlimit (0, std::max (0, options - 1), (int) std::nearbyint (plain));
                v = fromEngine (zb_engine_param_option_value (engine.get(), p.engineIndex, option));
                break;
            }
            case boolType:
                v = plain >= 0.5;
                break;
            case intType:
                v = (int) std::nearbyint (plain);
                break;
            default:
                v = plain;
                break;
        }
        object->setProperty (p.id, v);
    }
    return result;
}

// Moves the slots to the engine's current values, for changes that began in the engine, such as a
// restored state. Values are collected under the lock and announced to the DAW afterwards.
void Host::pullParametersFromEngine()
{
    std::array<float, numSlots> moved {};
    std::array<bool, numSlots> changed {};
    {
        const juce::ScopedLock sl (lock);
        for (int s = 1; s <= numSlots; ++s)
        {
            const int index = engineIndexForSlot (s);
            auto* parameter = slotParameter (s);
            if (index < 0 || parameter == nullptr)
                continue;
            const float value = (float) zb_engine_param_to_normalized (engine.get(), index, zb_engine_param_value (engine.get(), index));
            // The tolerance ignores rounding from the conversion between plain and slot values,
            // which would otherwise be reported to the DAW as changes.
            if (std::abs (value - parameter->get()) > 1.0e-6f)
            {
                // With the cache already holding the engine's own value, forwardSlots finds no
                // difference once the slot has moved and sends nothing back.
                slotValues[(size_t) s - 1].store (value);
                moved[(size_t) s - 1] = value;
                changed[(size_t) s - 1] = true;
            }
        }
    }
    for (int s = 1; s <= numSlots; ++s)
        if (changed[(size_t) s - 1])
            slotParameter (s)->setValueNotifyingHost (moved[(size_t) s - 1]);
}

void Host::setBypass (bool bypassed)
{
    // Returning early avoids recording a gesture that changes nothing.
    if (bypass == nullptr || bypass->get() == bypassed)
        return;
    bypass->beginChangeGesture();
    bypass->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
    bypass->endChangeGesture();
}

void Host::selectPreset (int presetIndex)
{
    // The audio block picks this up. A second request made before that block replaces the first.
    pendingPreset.exchange (presetIndex);
    const juce::ScopedLock sl (lock);
    if (presetIndex >= 0 && presetIndex < zb_engine_preset_count (engine.get()))
        presetId = fromEngine (zb_engine_preset_id (engine.get(), presetIndex));
}

void Host::selectPresetById (const juce::String& wanted)
{
    int found = -1;
    {
        const juce::ScopedLock sl (lock);
        const int count = zb_engine_preset_count (engine.get());
        for (int i = 0; i < count; ++i)
            if (fromEngine (zb_engine_preset_id (engine.get(), i)) == wanted)
                found = i;
    }
    // Called after the lock's scope has ended. If several presets share the id, the loop has kept
    // the last one.
    if (found >= 0)
        selectPreset (found);
}

juce::String Host::currentPresetId() const
{
    const juce::ScopedLock sl (lock);
    return presetId;
}

} // namespace zbhost
