#pragma once

#include <algorithm>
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
    int32_t generation = 0; // parameter: the instance `a` was converted for
    double a = 0.0; // parameter: plain value; transport: bpm
    double b = 0.0; // parameter: normalised value; transport: beat position
};

static_assert (sizeof (EngineEvent) == 40, "events are fixed-size records");

/** The engine's pending events. Capacity is reserved once and never grown, so adding,
    sorting and removing never allocate. Audio thread only. */
class EventList
{
public:
    static constexpr size_t maxEvents = 8192;

    /** May allocate: never on the audio thread. */
    EventList()
    {
        events.reserve (maxEvents);
        scratch.reserve (maxEvents);
    }

    /** False (event dropped) when the list already holds maxEvents. */
    bool add (const EngineEvent& e) noexcept
    {
        if (events.size() >= maxEvents)
            return false;
        events.push_back (e); // within the reserved capacity: no allocation
        return true;
    }

    bool isFull() const noexcept { return events.size() >= maxEvents; }

    /** Stable sort by time. Hosts queue in order, so this is usually one pass of insertion
        sort; a long list out of order is merge-sorted through a buffer reserved up front, so the
        worst case stays n log n and still never allocates. */
    void sortByTime() noexcept
    {
        const size_t n = events.size();
        if (n < 64 || isNearlySorted())
        {
            insertionSort();
            return;
        }

        scratch.resize (n); // within the reserved capacity: no allocation
        EngineEvent* from = events.data();
        EngineEvent* to = scratch.data();
        for (size_t width = 1; width < n; width *= 2)
        {
            for (size_t lo = 0; lo < n; lo += 2 * width)
            {
                const size_t mid = std::min (lo + width, n), hi = std::min (lo + 2 * width, n);
                size_t a = lo, b = mid, k = lo;
                while (a < mid && b < hi)
                    to[k++] = from[b].time < from[a].time ? from[b++] : from[a++];
                while (a < mid)
                    to[k++] = from[a++];
                while (b < hi)
                    to[k++] = from[b++];
            }
            std::swap (from, to);
        }
        if (from != events.data())
            std::copy (from, from + n, events.data());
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
    /** At most a few events out of place: insertion sort is linear then. */
    bool isNearlySorted() const noexcept
    {
        size_t descents = 0;
        for (size_t i = 1; i < events.size(); ++i)
            if (events[i].time < events[i - 1].time && ++descents > 16)
                return false;
        return true;
    }

    void insertionSort() noexcept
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

    std::vector<EngineEvent> events;
    std::vector<EngineEvent> scratch;
};

} // namespace zb
