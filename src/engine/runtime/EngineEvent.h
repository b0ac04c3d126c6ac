#pragma once

#include <cstdint>
#include <limits>
#include <vector>

namespace zb
{

/** One queued parameter, preset, MIDI or transport event on the absolute sample clock. */
struct EngineEvent
{
    enum Kind : uint8_t
    {
        parameter = 0,
        preset = 1,
        midi = 2,
        transport = 3
    };

    static constexpr int64_t consumed = std::numeric_limits<int64_t>::max();

    int64_t time = 0;
    uint8_t kind = parameter;
    uint8_t bytes[3] {};
    int32_t index = 0;
    uint32_t flag = 0; // transport: playing
    double a = 0.0; // parameter value or bpm
    double b = 0.0; // transport beat position
};

static_assert (sizeof (EngineEvent) == 40, "events are fixed-size records");

/** The engine's pending events. Capacity is reserved once and never grown, so adding,
    sorting and removing never allocate. Audio thread only. */
class EventList
{
public:
    static constexpr size_t maxEvents = 8192;

    /** May allocate: never on the audio thread. */
    EventList() { events.reserve (maxEvents); }

    /** False (event dropped) when the list already holds maxEvents. */
    bool add (const EngineEvent& e) noexcept
    {
        if (events.size() >= maxEvents)
            return false;
        events.push_back (e); // within the reserved capacity: no allocation
        return true;
    }

    bool isFull() const noexcept { return events.size() >= maxEvents; }

    /** Stable insertion sort by time: lists are short and mostly in order already. */
    void sortByTime() noexcept
    {
        for (size_t i = 1; i < events.size(); ++i)
        {
            const EngineEvent e = events[i];
            size_t k = i;
            while (k > 0 && events[k - 1].time > e.time)
            {
                events[k] = events[k - 1];
                --k;
            }
            events[k] = e;
        }
    }

    /** Drops consumed events, keeping the order of the rest. */
    void removeConsumed() noexcept
    {
        size_t kept = 0;
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i].time != EngineEvent::consumed)
                events[kept++] = events[i];
        events.resize (kept); // shrinking never allocates
    }

    size_t size() const noexcept { return events.size(); }
    EngineEvent& operator[] (size_t i) noexcept { return events[i]; }

private:
    std::vector<EngineEvent> events;
};

} // namespace zb
