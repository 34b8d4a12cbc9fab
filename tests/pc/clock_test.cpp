/*
 * Checks the order in which scheduled callbacks run. In virtual mode one advanceTo steps through
 * the event times, and callbacks see their own time as now. In real mode each runEarliestDueBy
 * call takes a single due time and returns false when nothing is due.
 */
#include <gtest/gtest.h>

#include <vector>

#include "pc/clock.h"

namespace pc {
namespace {

TEST(ClockTest, EventsRunAtTheirOwnTimeInOrderAndCanBeCancelled) {
    Clock clock(Clock::Mode::Virtual);
    std::vector<std::pair<int, Nanos>> ran;
    // n is copied because the returned callback outlives this call.
    auto note = [&](int n) { return [&, n] { ran.emplace_back(n, clock.now()); }; };
    clock.schedule(30, note(3));
    clock.schedule(10, note(1));
    clock.schedule(10, note(2));  // same time: in the order scheduled
    Clock::EventId dropped = clock.schedule(20, note(9));
    // 25 is an absolute time, not a delay: added while 20 runs, it still precedes the waiting 30.
    clock.schedule(20, [&] { clock.schedule(25, note(4)); });  // scheduled by an event
    clock.cancel(dropped);
    Clock::EventId front = clock.schedule(5, note(8));
    EXPECT_EQ(clock.nextEventTime(), 5u);
    clock.cancel(front);
    EXPECT_EQ(clock.nextEventTime(), 10u) << "a cancelled event is not the next";
    clock.cancel(front);  // twice, or after it ran: nothing
    clock.advanceTo(100);
    EXPECT_EQ(ran, (std::vector<std::pair<int, Nanos>>{{1, 10}, {2, 10}, {4, 25}, {3, 30}}));
    EXPECT_EQ(clock.now(), 100u);
    EXPECT_EQ(clock.nextEventTime(), kNever);
    clock.advanceTo(50);
    EXPECT_EQ(clock.now(), 100u) << "never back";
}

TEST(ClockTest, RealTimeRunsOneDueTimeAtATime) {
    Clock clock(Clock::Mode::Real);
    std::vector<int> ran;
    clock.schedule(0, [&] { ran.push_back(1); });
    clock.schedule(0, [&] { ran.push_back(2); });
    clock.schedule(1, [&] { ran.push_back(3); });
    clock.schedule(kNever - 1, [&] { ran.push_back(4); });
    // Waits until times 0 and 1 are both due, so the first call leaving 3 unrun proves it stops
    // after one due time.
    while (clock.now() < 1) {
    }
    EXPECT_TRUE(clock.runEarliestDueBy(clock.now()));
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_TRUE(clock.runEarliestDueBy(clock.now()));
    EXPECT_FALSE(clock.runEarliestDueBy(clock.now())) << "the last is not due";
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace pc
