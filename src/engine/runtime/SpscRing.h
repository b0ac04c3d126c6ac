#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace zb
{

/** Fixed-size single-producer single-consumer ring.

    One slot always stays empty so that a full ring and an empty ring differ: a ring of
    Capacity entries holds at most Capacity - 1 values. The producer writes the entry
    before it publishes the advanced write position (release); the consumer reads the
    position (acquire) before the entry. Wait-free on both sides; never allocates.
*/
template <typename T, size_t Capacity>
class SpscRing
{
    static_assert (Capacity >= 2, "a ring needs room for one value and the gap");
    static_assert (std::atomic<size_t>::is_always_lock_free);

public:
    static constexpr size_t capacity = Capacity;

    /** Producer thread only. False when the ring is full; the value is not taken then. */
    bool push (const T& value) noexcept
    {
        const auto w = write.load (std::memory_order_relaxed);
        const auto next = (w + 1) % Capacity;
        if (next == read.load (std::memory_order_acquire))
            return false;
        entries[w] = value;
        write.store (next, std::memory_order_release);
        return true;
    }

    /** Consumer thread only. False when the ring is empty. */
    bool pop (T& value) noexcept
    {
        const auto r = read.load (std::memory_order_relaxed);
        if (r == write.load (std::memory_order_acquire))
            return false;
        value = entries[r];
        read.store ((r + 1) % Capacity, std::memory_order_release);
        return true;
    }

    /** Producer thread only: how many more values push() would take right now. Only grows
        until the producer pushes again, so a check followed by pushes cannot fail. */
    size_t freeSpace() const noexcept
    {
        const auto w = write.load (std::memory_order_relaxed);
        const auto r = read.load (std::memory_order_acquire);
        return Capacity - 1 - ((w + Capacity - r) % Capacity);
    }

private:
    std::array<T, Capacity> entries {};
    alignas (64) std::atomic<size_t> write { 0 };
    alignas (64) std::atomic<size_t> read { 0 };
};

} // namespace zb
