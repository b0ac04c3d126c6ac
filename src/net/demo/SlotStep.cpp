/*
 * Plays both sides of a plug-in load in one process: a Beacon acts as the slot, while listSlots
 * and requestLoad act as the main product. The slot announces itself, the main side waits until it
 * is listed, sends a load request and polls the slot's record until the answer is final.
 * Destroying the beacon then has to remove the slot from the list and leave no file behind. The
 * steps depend on this order, and the first one that fails ends the run with its reason.
 */
#include "DemoSupport.h"

#include "net/SlotBus/Beacon.h"
#include "net/SlotBus/SlotFiles.h"
#include "net/SlotBus/SlotList.h"

namespace demo
{
namespace
{
    /** The listed record of that slot; void when it is not listed. */
    juce::var listed (const juce::String& slotId)
    {
        for (auto& record : zb::slots::listSlots())
            if (record["id"] == slotId)
                return record;
        return {};
    }
} // namespace

Outcome slotHandshake (const Setup&)
{
    const auto folder = zb::slots::slotsFolder();
    say ("   slots folder " + folder.getFullPathName());

    // The slot's side: what an Instrument slot plug-in runs, with a load that succeeds as soon
    // as the request names a plug-in (the slot plug-in itself is not built yet).
    juce::var loaded;
    // The callback reads loaded by reference, so loaded is declared first and outlives the beacon.
    auto beacon = std::make_unique<zb::slots::Beacon> ("instrument", [&loaded]
                                                       { return loaded; });
    beacon->setTrack ("Demo track", 0xff3366cc, true);
    beacon->onLoadRequest = [&] (const juce::var& request, zb::slots::Beacon::Completion done)
    {
        say ("   the slot took load request " + request["req"].toString() + " for " + request["pluginId"].toString() + " " + request["version"].toString());

        // Answers at once with a reason and leaves loaded as it was.
        if (request["pluginId"].toString().isEmpty())
            return done ("The request names no plug-in.");

        // Set before done is called, so the beacon's callback already returns the new plug-in when
        // success is reported.
        loaded = zb::slots::makeObject ({ { "pluginId", request["pluginId"] },
                                          { "pluginName", request["name"] },
                                          { "version", request["version"] } });
        // A real load finishes later on the message thread; so does this one.
        juce::MessageManager::callAsync ([done]
                                         { done ({}); });
    };
    const auto slotId = beacon->getId();
    say ("   an Instrument slot announced itself as " + slotId);

    // The main product's side.
    juce::var record;
    pumpUntil ([&]
               { return (record = listed (slotId)).isObject() && record["track"] == "Demo track"; },
               5000);
    if (! record.isObject())
        return { false, "the main product does not list the slot" };

    say ("   the main product lists " + juce::String (zb::slots::listSlots().size()) + " slot: kind " + record["kind"].toString()
         + ", track \"" + record["track"].toString() + "\" " + record["colour"].toString() + ", nothing loaded");

    const auto plugin = zb::slots::makeObject ({ { "pluginId", "zbp_demosaw01" }, { "version", "1.0.0" }, { "name", "Demo Saw" } });
    const auto req = zb::slots::requestLoad (slotId, plugin);
    if (req.isEmpty())
        return { false, "requestLoad wrote no request" };
    say ("   requestLoad asked the slot for zbp_demosaw01 1.0.0 (request " + req + ")");

    juce::String lastResult;
    pumpUntil ([&]
               {
                   record = listed (slotId);
                   // A result counts only when the record carries this request's id, so an answer
                   // to another request reads as empty. If the record goes from no result to
                   // "loading" to "ok", two lines are printed and the wait ends at "ok". After a
                   // time-out lastResult is still empty or "loading", which the test below
                   // rejects.
                   const auto result = record["req"] == req ? record["result"].toString() : juce::String();
                   if (result.isNotEmpty() && result != lastResult)
                       say ("   the slot's record says: request " + req.substring (0, 8) + "... " + result);
                   lastResult = result;
                   return result.isNotEmpty() && result != "loading"; },
               5000);

    if (lastResult != "ok")
        return { false, "the slot answered \"" + lastResult + "\" instead of ok" };
    say ("   the main product sees the slot playing " + record["pluginName"].toString() + " (" + record["pluginId"].toString() + " " + record["version"].toString() + ")");

    beacon.reset();
    // Not stored in record, because the last check still reads the record as it was before
    // closing.
    const bool left = ! listed (slotId).isObject();
    say (left ? "   the slot closed: the main product no longer lists it" : "   the slot closed but is still listed");

    if (! left)
        return { false, "a closed slot is still listed" };
    // Any file directly in the folder counts, whichever slot wrote it.
    if (const auto files = folder.findChildFiles (juce::File::findFiles, false); ! files.isEmpty())
        return { false, "a closed slot left " + files[0].getFileName() + " in the slots folder" };
    if (record["pluginId"] != "zbp_demosaw01")
        return { false, "the slot's record does not name the loaded plug-in" };
    return { true, "listed, load request answered ok, gone when closed" };
}

} // namespace demo
