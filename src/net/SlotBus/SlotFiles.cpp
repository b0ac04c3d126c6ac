/*
 * Does the file work of the slot handshake: it finds the shared folder, names the files in it, and
 * reads and writes the JSON objects they hold. Reading passes through a size limit, a decoder, a
 * parser and an object check, and a failure at any of them gives a void value. The folder is
 * looked up again on each call, so a change of ZB_SLOTS_DIR takes effect at once.
 */
#include "net/SlotBus/SlotFiles.h"

#include "net/files/RegularFile.h"
#include "net/files/ReplaceFile.h"
#include "net/text/ForeignJson.h"
#include "net/text/ForeignText.h"

namespace zb::slots
{
juce::File slotsFolder()
{
    // A relative value is resolved against the working directory; an absolute one is used as it
    // is.
    auto fromEnv = juce::SystemStats::getEnvironmentVariable ("ZB_SLOTS_DIR", {});
    auto folder = fromEnv.isNotEmpty()
                      ? juce::File::getCurrentWorkingDirectory().getChildFile (fromEnv)
                      : juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Zembroline").getChildFile ("slots");

    if (! folder.isDirectory())
        folder.createDirectory();

    return folder;
}

juce::var readJsonFile (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return {};

    // Any process may put anything under a record's name: only a small regular file is read,
    // and its bytes become text only through the decoder.
    const auto bytes = net::readRegularFile (file, maxSlotFileBytes);
    if (! bytes.has_value())
        return {};

    juce::var parsed;
    if (net::parseForeignJson (net::decodeForeignText (*bytes), parsed).failed())
        return {};

    // Both files hold an object; a var holding an array also answers isObject().
    return parsed.getDynamicObject() != nullptr ? parsed : juce::var();
}

bool writeJsonAtomically (const juce::File& target, const juce::var& value)
{
    return net::replaceFileWithText (target, juce::JSON::toString (value, true));
}

juce::var makeObject (std::initializer_list<std::pair<juce::Identifier, juce::var>> pairs)
{
    // The var returned below shares ownership through the object's reference count, so nobody has
    // to delete it.
    auto* object = new juce::DynamicObject();
    for (auto& [name, value] : pairs)
        object->setProperty (name, value);
    return juce::var (object);
}

bool isValidSlotId (const juce::String& text)
{
    const auto length = text.length();
    // An id becomes part of a file name. Without dots, "a.load" is no id, so its record
    // "a.load.json" cannot clash with the request file of "a".
    return length >= 1 && length <= 64 && text.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789-");
}

bool bySince (const juce::var& a, const juce::var& b)
{
    // A record without "since" counts as 0 and sorts first.
    auto sinceA = (juce::int64) a.getProperty ("since", 0);
    auto sinceB = (juce::int64) b.getProperty ("since", 0);
    if (sinceA != sinceB)
        return sinceA < sinceB;

    // Settles ties, so the order does not depend on how the folder was listed. Equal ids give
    // false both ways, as sorting requires.
    return a.getProperty ("id", {}).toString().compare (b.getProperty ("id", {}).toString()) < 0;
}

juce::String newDashedUuid()
{
    // 36 characters of hex digits and dashes, which isValidSlotId accepts.
    return juce::Uuid().toDashedString().toLowerCase();
}

// The id goes into the name unchecked, so one from outside has to pass isValidSlotId first.
juce::File recordFile (const juce::String& slotId)
{
    return slotsFolder().getChildFile (slotId + ".json");
}

juce::File loadRequestFile (const juce::String& slotId)
{
    return slotsFolder().getChildFile (slotId + ".load.json");
}

} // namespace zb::slots
