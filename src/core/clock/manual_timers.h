#pragma once
// A TimerService driven by hand, for tests. It keeps time with a ManualClock, so the clock
// and the timers always agree: advancing fires every timer that falls due, in order of due
// time (then of starting), with the clock set to each timer's due time while it runs.
//
//   ManualClock clock;
//   ManualTimers timers(clock);
//   timers.startTimer(100, [&] { fired = clock.now(); });
//   timers.advanceMs(250);  // fires at clock 1.1 s, leaves the clock at 1.25 s
#include <cstddef>
#include <functional>
#include <map>
#include <utility>

#include "core/clock/manual_clock.h"
#include "core/clock/timer_service.h"

namespace larkline {

class ManualTimers final : public TimerService {
 public:
  explicit ManualTimers(ManualClock& clock) : clock_(clock) {}  // the clock must outlive it

  TimerId startTimer(double delayMs, std::function<void()> callback) override;
  void cancelTimer(TimerId id) override;

  // Moves the clock on by ms, firing due timers on the way, also those started by a
  // callback that fall due within the step.
  void advanceMs(double ms);
  // Fires the timers that are due at the current time.
  void runDue() { advanceMs(0); }

  std::size_t pendingCount() const { return pending_.size(); }
  // Milliseconds until the next timer is due, or a negative value when none is pending.
  double msUntilNext() const;

 private:
  struct Key {
    double dueMs;
    TimerId id;  // ids grow, so equal due times fire in the order they were started
    friend auto operator<=>(const Key&, const Key&) = default;
  };

  double nowMs() const { return clock_.now() * 1000.0; }

  ManualClock& clock_;
  std::map<Key, std::function<void()>> pending_;
  std::map<TimerId, double> dueById_;
  TimerId nextId_ = 1;
};

}  // namespace larkline
