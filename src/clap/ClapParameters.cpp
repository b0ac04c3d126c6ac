/*
 * Translates between the ids and plain values a CLAP host uses and the normalised 0 to 1 values of
 * JUCE parameters. The constructor builds the entry table in JUCE's parameter order, and the
 * changed flags and queued events refer to parameters by their index in it. Host values enter
 * through applyEvents, which sets them and raises flags; notifyListenersOfHostChanges later clears
 * the flags and calls the listeners. Plug-in changes leave through queueForHost and drainTo, or at
 * once through sendNow, and both routes build the CLAP event in push.
 */
#include "clap/ClapParameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zb::clap
{
namespace
{
    juce::String parameterIdOf (juce::AudioProcessorParameter& p, int index)
    {
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&p))
            return hosted->getParameterID();
        // Without a JUCE id the index is all there is, so the CLAP id of such a parameter depends
        // on its position in the list.
        return juce::String (index);
    }

    /** Copies UTF-8 text into a C buffer of the given capacity, cut at a character boundary. */
    void copyText (const juce::String& text, char* buffer, uint32_t capacity)
    {
        // There is no room even for the terminator, and capacity - 1 below would wrap around.
        if (capacity == 0)
            return;
        const char* utf8 = text.toRawUTF8();
        size_t length = std::strlen (utf8);
        if (length >= capacity)
        {
            length = capacity - 1;
            // utf8[length] is the first byte dropped; a continuation byte there means the cut
            // splits a character, so back up to its lead byte. "aé" is 3 bytes: with capacity 3,
            // length goes from 2 to 1 and only "a" is copied.
            while (length > 0 && (((unsigned char) utf8[length]) & 0xC0) == 0x80)
                --length;
        }
        std::memcpy (buffer, utf8, length);
        buffer[length] = '\0';
    }
} // namespace

clap_id ClapParameters::hashId (const juce::String& parameterId)
{
    uint32_t h = 2166136261u;
    for (const char* c = parameterId.toRawUTF8(); *c != '\0'; ++c)
    {
        h ^= (uint8_t) *c;
        h *= 16777619u;
    }
    // CLAP_INVALID_ID means "no parameter", so a hash that lands on it is moved one down.
    return h == CLAP_INVALID_ID ? h - 1 : h;
}

ClapParameters::ClapParameters (juce::AudioProcessor& processor)
    : bypass (processor.getBypassParameter())
{
    const auto& parameters = processor.getParameters();
    entries.reserve ((size_t) parameters.size());
    for (int i = 0; i < parameters.size(); ++i)
    {
        Entry e;
        e.parameter = parameters[i];
        e.ranged = dynamic_cast<juce::RangedAudioParameter*> (e.parameter);
        // CLAP's stepped values are whole numbers, so being discrete is not enough: a range of 0
        // to 3 in steps of 1 qualifies, one in steps of 0.5 stays continuous.
        e.stepped = e.ranged != nullptr && (e.parameter->isBoolean() || e.parameter->isDiscrete())
                    && e.ranged->getNormalisableRange().interval == 1.0f;
        // A clash of two hashes moves the later parameter on to the next free id, so ids stay
        // the same as long as the parameter list keeps its order.
        e.id = hashId (parameterIdOf (*e.parameter, i));
        // find sees only the entries added so far, so the earlier parameter keeps its hash: two
        // hashes of 700 become 700 and 701.
        while (e.id == CLAP_INVALID_ID || find (e.id) != nullptr)
            e.id = e.id + 1;
        entries.push_back (e);
    }
    // The explicit stores matter because, before C++20, a default-constructed std::atomic has no
    // defined value.
    changedByHost.reset (new std::atomic<bool>[entries.size() + 1]);
    for (size_t i = 0; i <= entries.size(); ++i)
        changedByHost[i].store (false);
}

const ClapParameters::Entry* ClapParameters::find (clap_id id) const noexcept
{
    for (const auto& e : entries)
        if (e.id == id)
            return &e;
    return nullptr;
}

double ClapParameters::toPlain (const Entry& e, float normalised) const noexcept
{
    return e.ranged != nullptr ? (double) e.ranged->convertFrom0to1 (normalised) : (double) normalised;
}

// The clamp covers parameters without a range, where a plain 1.5 becomes 1.0. It does not stop
// NaN, so callers check std::isfinite first.
float ClapParameters::toNormalised (const Entry& e, double plain) const noexcept
{
    const float n = e.ranged != nullptr ? e.ranged->convertTo0to1 ((float) plain) : (float) plain;
    return juce::jlimit (0.0f, 1.0f, n);
}

bool ClapParameters::info (uint32_t index, clap_param_info_t& out) const
{
    if (index >= entries.size())
        return false;
    const auto& e = entries[index];
    std::memset (&out, 0, sizeof (out));
    out.id = e.id;
    out.flags = 0;
    if (e.stepped)
        out.flags |= CLAP_PARAM_IS_STEPPED;
    if (e.parameter->isAutomatable())
        out.flags |= CLAP_PARAM_IS_AUTOMATABLE;
    if (e.parameter == bypass)
        out.flags |= CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_STEPPED;
    out.cookie = nullptr;
    // getName counts characters but the buffer counts bytes, so copyText may still have to shorten
    // a name with multi-byte characters.
    copyText (e.parameter->getName (CLAP_NAME_SIZE - 1), out.name, CLAP_NAME_SIZE);
    out.module[0] = '\0';
    // Limits and default pass through toPlain so that they share the units of value() and of the
    // events.
    out.min_value = toPlain (e, 0.0f);
    out.max_value = toPlain (e, 1.0f);
    out.default_value = toPlain (e, e.parameter->getDefaultValue());
    return true;
}

bool ClapParameters::value (clap_id id, double& out) const
{
    const auto* e = find (id);
    if (e == nullptr)
        return false;
    out = toPlain (*e, e->parameter->getValue());
    return true;
}

bool ClapParameters::valueToText (clap_id id, double plain, char* buffer, uint32_t capacity) const
{
    const auto* e = find (id);
    if (e == nullptr || buffer == nullptr || capacity == 0 || ! std::isfinite (plain))
        return false;
    // The length limit covers the value text alone; the label comes on top, and copyText cuts the
    // joined result to fit.
    auto text = e->parameter->getText (toNormalised (*e, plain), (int) capacity - 1);
    const auto label = e->parameter->getLabel();
    if (label.isNotEmpty())
        text << " " << label;
    copyText (text, buffer, capacity);
    return true;
}

bool ClapParameters::textToValue (clap_id id, const char* text, double& out) const
{
    const auto* e = find (id);
    // The host's text: refused unless it is valid UTF-8.
    if (e == nullptr || text == nullptr || ! juce::CharPointer_UTF8::isValidString (text, (int) std::strlen (text)))
        return false;
    auto t = juce::String::fromUTF8 (text).trim();
    const auto label = e->parameter->getLabel();
    // Undoes the label that valueToText appends: with the label "dB", "-6 dB" is parsed as "-6".
    if (label.isNotEmpty() && t.endsWith (label))
        t = t.dropLastCharacters (label.length()).trim();
    if (t.isEmpty())
        return false;
    out = toPlain (*e, juce::jlimit (0.0f, 1.0f, e->parameter->getValueForText (t)));
    return true;
}

bool ClapParameters::applyEvents (const clap_input_events_t* events) noexcept
{
    if (events == nullptr || events->size == nullptr || events->get == nullptr)
        return false;
    bool changed = false;
    const uint32_t n = events->size (events);
    for (uint32_t i = 0; i < n; ++i)
    {
        const auto* header = events->get (events, i);
        // The size check must precede the cast below, which reads the fields that follow the
        // header.
        if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID || header->type != CLAP_EVENT_PARAM_VALUE
            || header->size < sizeof (clap_event_param_value_t))
            continue;
        const auto* event = reinterpret_cast<const clap_event_param_value_t*> (header);
        const auto* e = find (event->param_id);
        if (e == nullptr || ! std::isfinite (event->value))
            continue;
        // setValue does not call JUCE's listeners, so the flag below records that they still have
        // to hear of it.
        e->parameter->setValue (toNormalised (*e, event->value));
        changedByHost[(size_t) (e - entries.data())].store (true, std::memory_order_release);
        changed = true;
    }
    if (changed)
        anyChangedByHost.store (true, std::memory_order_release);
    return changed;
}

void ClapParameters::notifyListenersOfHostChanges()
{
    // The shared flag is cleared before the scan, while applyEvents raises it after the single
    // flags. A change arriving mid-scan therefore raises it again and is picked up by the next
    // call at the latest.
    if (! anyChangedByHost.exchange (false, std::memory_order_acq_rel))
        return;
    const juce::ScopedValueSetter<bool> guard (notifying, true);
    // The value is read at the time of the call, so several host changes to one parameter since
    // the last call reach listeners as one message with the latest value.
    for (size_t i = 0; i < entries.size(); ++i)
        if (changedByHost[i].exchange (false, std::memory_order_acq_rel))
            entries[i].parameter->sendValueChangedMessageToListeners (entries[i].parameter->getValue());
}

bool ClapParameters::queueForHost (int parameterIndex, uint16_t eventType, float normalisedValue)
{
    if (parameterIndex < 0 || (size_t) parameterIndex >= entries.size())
        return false;
    // The slot is published when scope is destroyed on return, after the event has been stored, so
    // the reader cannot see it half written. AbstractFifo keeps one slot free, so 511 events fit,
    // and it allows one writing thread at a time.
    const auto scope = outFifo.write (1);
    if (scope.blockSize1 + scope.blockSize2 == 0)
        return false;
    outEvents[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = { eventType, (uint32_t) parameterIndex, normalisedValue };
    return true;
}

// Expects a checked index and a usable out, which callers ensure. Any type other than a value is
// sent as a gesture under its own type, so only values, gesture begins and gesture ends may be
// passed in.
void ClapParameters::push (const clap_output_events_t* out, const OutEvent& q) const noexcept
{
    const auto& e = entries[q.index];
    if (q.type == CLAP_EVENT_PARAM_VALUE)
    {
        clap_event_param_value_t event {};
        event.header = { sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
        event.param_id = e.id;
        // In CLAP -1 is the wildcard: the value applies to the whole parameter, not to one note,
        // port, channel or key.
        event.note_id = -1;
        event.port_index = -1;
        event.channel = -1;
        event.key = -1;
        event.value = toPlain (e, q.normalised);
        out->try_push (out, &event.header);
    }
    else
    {
        clap_event_param_gesture_t event {};
        event.header = { sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, q.type, 0 };
        event.param_id = e.id;
        out->try_push (out, &event.header);
    }
}

void ClapParameters::drainTo (const clap_output_events_t* out) noexcept
{
    // Returning before the read keeps the events queued for a later call.
    if (out == nullptr || out->try_push == nullptr)
        return;
    // Takes only what is ready now, so events queued meanwhile wait for the next drain and the
    // loop stays bounded.
    const auto scope = outFifo.read (outFifo.getNumReady());
    scope.forEach ([&] (int index)
                   { push (out, outEvents[(size_t) index]); });
}

// Bypasses the queue, so this event overtakes anything still waiting there unless drainTo ran
// first.
void ClapParameters::sendNow (const clap_output_events_t* out, int parameterIndex, uint16_t eventType, float normalisedValue) const noexcept
{
    if (out == nullptr || out->try_push == nullptr || parameterIndex < 0 || (size_t) parameterIndex >= entries.size())
        return;
    push (out, { eventType, (uint32_t) parameterIndex, normalisedValue });
}

bool ClapParameters::isBypassed() const noexcept
{
    return bypass != nullptr && bypass->getValue() >= 0.5f;
}
} // namespace zb::clap
