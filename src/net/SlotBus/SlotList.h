#pragma once

#include <juce_core/juce_core.h>

/** The main product's side of the slots folder. Both run on the message thread and keep no
    state; they touch only a few small files, so they do not block for long. */
namespace zb::slots
{
/** The records of live slot instances (written within the last 5 s), earliest created first.
    Deletes records that are more than 60 s old, but only files named like slot records: any
    other file in the folder is left alone. */
juce::Array<juce::var> listSlots();

/** As listSlots, with "now" given (tests). */
juce::Array<juce::var> listSlots (juce::int64 nowMs);

/** Writes a load request {req, pluginId, version, name} for the slot, copying the last three
    from the plug-in object. Returns the new request id, or "" when the id is not valid, the
    slot has no record or the write failed. */
juce::String requestLoad (const juce::String& slotId, const juce::var& plugin);

} // namespace zb::slots
