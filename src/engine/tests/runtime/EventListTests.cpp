/*
 * Exercises the event list as a fixed store that sorts by time, keeps the insertion order of equal
 * times and drops consumed entries. The tests write the insertion position into index, so order
 * can be checked afterwards.
 */
#include "runtime/EngineEvent.h"

#include <gtest/gtest.h>

namespace
{
TEST (EventList, SortsStablyByTimeAtEverySizeAndOrder)
{
    struct Case
    {
        const char* name;
        size_t count;
        int64_t (*time) (size_t);
    };
    // The shapes range from sorted to reversed, and they contain ties: i / 3 gives 0, 0, 0, 1, 1,
    // 1, so stability is tested too.
    const Case cases[] = {
        { "in order", 8192, [] (size_t i)
          { return (int64_t) i / 3; } },
        { "few out of place", 8192, [] (size_t i)
          { return i % 1000 == 0 ? (int64_t) 5 : (int64_t) i; } },
        { "scrambled", 8192, [] (size_t i)
          { return (int64_t) ((i * 7919) % 512); } },
        { "reversed", 5000, [] (size_t i)
          { return (int64_t) (10000 - i / 2); } },
        { "short scrambled", 40, [] (size_t i)
          { return (int64_t) ((i * 13) % 7); } },
    };
    for (const auto& c : cases)
    {
        zb::EventList list;
        for (size_t i = 0; i < c.count; ++i)
        {
            zb::EngineEvent e;
            e.time = c.time (i);
            e.index = (int32_t) i;
            ASSERT_TRUE (list.add (e));
        }
        list.sortByTime();
        ASSERT_EQ (list.size(), c.count);
        for (size_t i = 1; i < list.size(); ++i)
        {
            ASSERT_LE (list[i - 1].time, list[i].time) << c.name << " at " << i;
            if (list[i - 1].time == list[i].time)
            {
                // Strictly less, since index is unique within a list.
                ASSERT_LT (list[i - 1].index, list[i].index) << c.name << ": equal times keep their order";
            }
        }
    }
}

TEST (EventList, HoldsAtMost8192AndDropsConsumedInOrder)
{
    zb::EventList list;
    zb::EngineEvent e;
    for (int i = 0; i < 8192; ++i)
        ASSERT_TRUE (list.add (e));
    EXPECT_TRUE (list.isFull());
    // A full list refuses the event through its return value and keeps what it has.
    EXPECT_FALSE (list.add (e));

    for (size_t i = 0; i < list.size(); ++i)
    {
        list[i].index = (int32_t) i;
        // Marking the even positions leaves 1, 3, 5 and so on, so place 4095 must hold 2 * 4095 +
        // 1 = 8191.
        if (i % 2 == 0)
            list[i].time = zb::EngineEvent::consumed;
    }
    list.removeConsumed();
    ASSERT_EQ (list.size(), 4096u);
    EXPECT_EQ (list[0].index, 1);
    EXPECT_EQ (list[4095].index, 8191);
}
} // namespace
