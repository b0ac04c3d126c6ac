#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <initializer_list>
#include <utility>

/** The slots folder handshake between the main product and the slot plug-ins: small JSON files
    in one shared folder, "<id>.json" (a slot's record) and "<id>.load.json" (a load request).
    File names and property names are read by the other product: keep them stable. */
namespace zb::slots
{
/** ZB_SLOTS_DIR when set and not empty, else "Zembroline/slots" in the roaming application-data
    folder; created when missing (a failure shows up in the file operations that follow). */
juce::File slotsFolder();

/** Records and requests are a few hundred bytes; anything past this is no file of ours. */
constexpr std::size_t maxSlotFileBytes = 64 * 1024;

/** The object a JSON file holds; void when the path is empty, the file is missing, is not a
    regular file (a FIFO, a device, a link to one), is larger than maxSlotFileBytes, or its text
    does not parse or is not an object. Never blocks on what the file is. */
juce::var readJsonFile (const juce::File& file);

/** Writes the value as one line of JSON to a temporary sibling, then renames it over the target
    in one step, so a reader in another process sees the old record or the new one: never a
    partial file, and never a moment without the file. True when the target now holds it. */
bool writeJsonAtomically (const juce::File& target, const juce::var& value);

/** A new object with the pairs set in this order. */
juce::var makeObject (std::initializer_list<std::pair<juce::Identifier, juce::var>> pairs);

/** 1 to 64 characters, each a lower-case ASCII letter, a digit or "-". */
bool isValidSlotId (const juce::String& text);

/** List order: earlier "since" first, then the smaller "id". */
bool bySince (const juce::var& a, const juce::var& b);

/** A random UUID in the dashed lower-case form: slot ids and request ids. */
juce::String newDashedUuid();

/** "<id>.json" and "<id>.load.json" in the slots folder. */
juce::File recordFile (const juce::String& slotId);
juce::File loadRequestFile (const juce::String& slotId);

} // namespace zb::slots
