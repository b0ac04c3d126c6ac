#include "net/SlotBus/SlotList.h"

#include "net/SlotBus/SlotFiles.h"

#include <algorithm>

namespace zb::slots
{
namespace
{
    constexpr juce::int64 listedForMs = 5000;
    constexpr juce::int64 deletedAfterMs = 60000;

    /** The slot id a record file is named after, or "" when the name is not "<valid id>.json". */
    juce::String slotIdOfRecordFile (const juce::File& file)
    {
        auto name = file.getFileName();
        if (! name.endsWith (".json") || name.endsWith (".load.json"))
            return {};

        auto id = name.dropLastCharacters (5);
        return isValidSlotId (id) ? id : juce::String();
    }
} // namespace

juce::Array<juce::var> listSlots()
{
    return listSlots (juce::Time::currentTimeMillis());
}

juce::Array<juce::var> listSlots (juce::int64 now)
{
    juce::Array<juce::var> live;

    for (auto& file : slotsFolder().findChildFiles (juce::File::findFiles, false, "*.json"))
    {
        // The folder may be one the user pointed ZB_SLOTS_DIR at: files that are not slot
        // records are none of the listing's business, and never deleted.
        if (slotIdOfRecordFile (file).isEmpty())
            continue;

        auto record = readJsonFile (file);
        auto seen = record.isObject() ? (juce::int64) record.getProperty ("seen", 0) : (juce::int64) 0;

        // A "seen" in the future (a clock that jumped back, a careless writer) would keep the
        // record listed for ever; its file's last write tells how fresh it really is.
        if (seen > now)
            seen = file.getLastModificationTime().toMilliseconds();

        if (record.isObject() && now - seen <= deletedAfterMs)
        {
            if (now - seen <= listedForMs)
                live.add (record);
            continue;
        }

        // The file's own age protects a record that its slot is rewriting at this moment.
        auto written = file.getLastModificationTime().toMilliseconds();
        if (now - written > deletedAfterMs)
            file.deleteFile();
    }

    std::stable_sort (live.begin(), live.end(), bySince);
    return live;
}

juce::String requestLoad (const juce::String& slotId, const juce::var& plugin)
{
    if (! isValidSlotId (slotId) || ! recordFile (slotId).existsAsFile())
        return {};

    auto req = newDashedUuid();
    auto request = makeObject ({ { "req", req },
                                 { "pluginId", plugin.getProperty ("pluginId", {}) },
                                 { "version", plugin.getProperty ("version", {}) },
                                 { "name", plugin.getProperty ("name", {}) } });

    return writeJsonAtomically (loadRequestFile (slotId), request) ? req : juce::String();
}

} // namespace zb::slots
