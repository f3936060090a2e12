/*
 * Checks timers that fire only when a test advances them, moving a shared ManualClock along. Each
 * callback sees the clock at its own due time, and the clock ends at the full step.
 */
#include "core/clock/manual_timers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace larkline {
namespace {

TEST(ManualTimers, FiresDueTimersInOrderWithTheClockAtTheirDueTime) {
  ManualClock clock(2.0);
  ManualTimers timers(clock);
  std::vector<std::string> log;
  const auto note = [&](const char* name) {
    return [&log, &clock, name] { log.push_back(std::string(name) + "@" + std::to_string(clock.now())); };
  };
  timers.startTimer(300, note("c"));
  timers.startTimer(100, note("a"));
  timers.startTimer(100, note("b"));  // same due time: in the order started
  timers.startTimer(1000, note("late"));
  timers.advanceMs(500);
  EXPECT_EQ(log, (std::vector<std::string>{"a@2.100000", "b@2.100000", "c@2.300000"}));
  EXPECT_EQ(clock.now(), 2.5);
  EXPECT_EQ(timers.pendingCount(), 1u);
  // The last timer is due at 3.0 s and the clock stands at 2.5 s.
  EXPECT_EQ(timers.msUntilNext(), 500);
}

TEST(ManualTimers, TimersStartedByACallbackFireWithinTheSameStep) {
  ManualClock clock(1.0);
  ManualTimers timers(clock);
  int chain = 0;
  std::function<void()> tick = [&] {
    if (++chain < 5) timers.startTimer(100, tick);
  };
  timers.startTimer(100, tick);
  timers.advanceMs(350);
  // The chain fires at 100, 200 and 300 ms; the next link, due at 400, lies beyond this step.
  EXPECT_EQ(chain, 3);
  timers.advanceMs(1000);
  EXPECT_EQ(chain, 5);
}

TEST(ManualTimers, CancelledTimersNeverFire) {
  ManualClock clock;
  ManualTimers timers(clock);
  int fired = 0;
  const TimerId cancelled = timers.startTimer(10, [&] { ++fired; });
  // Declared before the callback that captures it by reference; the id is assigned before the
  // timer can fire.
  TimerId self = 0;
  self = timers.startTimer(20, [&] {
    timers.cancelTimer(self);  // cancelling itself while running is harmless
    ++fired;
  });
  {
    // Leaving the block cancels this timer before time moves, otherwise fired would gain 100.
    const ScopedTimer scoped(timers, timers.startTimer(30, [&] { fired += 100; }));
  }
  timers.cancelTimer(cancelled);
  timers.cancelTimer(cancelled);
  timers.advanceMs(100);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(timers.pendingCount(), 0u);
  // A negative result means that no timer is pending.
  EXPECT_LT(timers.msUntilNext(), 0);
}

}  // namespace
}  // namespace larkline
