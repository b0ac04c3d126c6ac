#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace zb::slots
{
/** One slot plug-in instance's presence in the slots folder: keeps its record "<id>.json"
    fresh and takes the load requests "<id>.load.json" that the main product writes for it.

    Message thread only, except setTrack and the dirty flag. Create it only where a message
    loop runs: the 250 ms tick is a timer. */
class Beacon : private juce::Timer
{
public:
    /** The loaded package as {pluginId, pluginName, version}; called on the message thread. */
    using StatusCallback = std::function<juce::var()>;

    /** "" when the load succeeded, else the failure sentence. Message thread only. */
    using Completion = std::function<void (const juce::String& error)>;

    /** Given the request object and a completion that must be called exactly once. */
    using LoadHandler = std::function<void (const juce::var& request, Completion done)>;

    /** kind is "instrument" or "fx". Publishes the record at once and starts the tick. */
    Beacon (const juce::String& kind, StatusCallback status);

    /** Removes the record and any pending request, so the main product stops listing the
        instance at once; completions that arrive later are ignored. */
    ~Beacon() override;

    /** The DAW track's name and colour (ARGB; alpha dropped). Any thread. */
    void setTrack (const juce::String& name, juce::uint32 argb, bool hasColour);

    /** Writes the record now. A failed write is ignored: the next publish tries again. */
    void publish();

    /** One tick: takes a waiting request when idle, and publishes when something changed or
        six ticks have passed. */
    void poll();

    const juce::String& getId() const noexcept { return id; }

    /** Set by the owner after construction; a request that arrives while it is empty is
        deleted unanswered. */
    LoadHandler onLoadRequest;

    /** Any thread may set it (a package finished loading); the next tick publishes. */
    std::atomic<bool> dirty { true };

private:
    void timerCallback() override;
    void complete (const juce::String& requestId, const juce::String& error);

    const juce::String id;
    const juce::String kind;
    const StatusCallback status;

    juce::CriticalSection trackLock;
    juce::String track, colour;

    juce::String req, result;
    int ticks = 0;
    bool busy = false;
    const juce::int64 since;
    std::shared_ptr<bool> alive;

    JUCE_DECLARE_NON_COPYABLE (Beacon)
};

} // namespace zb::slots
