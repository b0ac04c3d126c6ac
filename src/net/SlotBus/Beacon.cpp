/*
 * Keeps a slot's record on disk up to date and turns request files into calls of onLoadRequest. A
 * timer drives poll, which takes one request at a time. Its state goes from "loading" to "ok" or
 * an error sentence, and each step is shown to other processes by publish, which rewrites the
 * whole record.
 */
#include "net/SlotBus/Beacon.h"

#include "net/SlotBus/SlotFiles.h"

namespace zb::slots
{
namespace
{
    constexpr int tickMs = 250;
    // 6 ticks of 250 ms: an unchanged record is still rewritten about every 1.5 s, which keeps its
    // "seen" time recent.
    constexpr int ticksPerRewrite = 6;
} // namespace

Beacon::Beacon (const juce::String& kindToUse, StatusCallback statusCallback)
    : id (newDashedUuid())
    , kind (kindToUse)
    , status (std::move (statusCallback))
    , since (juce::Time::currentTimeMillis())
    , alive (std::make_shared<bool> (true))
{
    publish();
    startTimer (tickMs);
}

// A completion may outlive the Beacon, so it holds a share of the alive flag and checks it before
// touching the object. The timer stops before the files go, or a tick could write the record
// again.
Beacon::~Beacon()
{
    *alive = false;
    stopTimer();
    recordFile (id).deleteFile();
    loadRequestFile (id).deleteFile();
}

void Beacon::setTrack (const juce::String& name, juce::uint32 argb, bool hasColour)
{
    const juce::ScopedLock sl (trackLock);
    track = name.trim();
    // Padding keeps leading zeros: 0xff00ff00 loses its alpha, gives "ff00" and becomes "#00ff00".
    colour = hasColour ? "#" + juce::String::toHexString ((int) (argb & 0xffffffu)).paddedLeft ('0', 6) : juce::String();
    dirty = true;
}

void Beacon::publish()
{
    ticks = 0;
    // Cleared before the values are read, so a change that arrives during the write sets it again
    // and the next tick publishes it.
    dirty.exchange (false);

    juce::String trackNow, colourNow;
    {
        // Copies under the lock and lets go, so setTrack never waits for the status callback or
        // the disk.
        const juce::ScopedLock sl (trackLock);
        trackNow = track;
        colourNow = colour;
    }

    auto loaded = status ? status() : juce::var();

    auto record = makeObject ({ { "id", id },
                                { "kind", kind },
                                { "track", trackNow },
                                { "colour", colourNow },
                                { "pluginId", loaded.getProperty ("pluginId", {}) },
                                { "pluginName", loaded.getProperty ("pluginName", {}) },
                                { "version", loaded.getProperty ("version", {}) },
                                { "seen", juce::Time::currentTimeMillis() },
                                { "since", since },
                                { "req", req },
                                { "result", result } });

    writeJsonAtomically (recordFile (id), record);
}

void Beacon::poll()
{
    auto requestFile = loadRequestFile (id);

    // While a load is running, a new request stays on disk until a later tick.
    if (! busy && requestFile.existsAsFile())
    {
        auto request = readJsonFile (requestFile);
        // Deleted before it is handled, so it is taken only once and an unreadable one does not
        // come back on each tick.
        requestFile.deleteFile();

        if (request.isObject() && onLoadRequest)
        {
            busy = true;
            req = request.getProperty ("req", {}).toString();
            result = "loading";
            // Published before the handler runs, because the handler may complete at once and its
            // result must be written last.
            publish();

            Completion done = [self = this, flag = alive, taken = req] (const juce::String& error)
            {
                if (*flag)
                    self->complete (taken, error);
            };
            onLoadRequest (request, std::move (done));
        }
    }

    if (dirty.load() || ++ticks >= ticksPerRewrite)
        publish();
}

void Beacon::complete (const juce::String& requestId, const juce::String& error)
{
    // Drops a completion that belongs to an earlier request than the current one.
    if (requestId != req)
        return;

    busy = false;
    result = error.isEmpty() ? juce::String ("ok") : error;
    publish();
}

void Beacon::timerCallback()
{
    poll();
}

} // namespace zb::slots
