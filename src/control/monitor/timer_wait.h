#pragma once
// co_await on a TimerService: resumes the coroutine from the timer's callback.
//
// Interface thread only. If the service is destroyed before the timer fires, the coroutine
// is never resumed (and its frame is never freed), so the service must outlive its waiters.
//
//   co_await TimerWait(timers, 200);  // 200 ms later, on the interface thread
#include <coroutine>

#include "core/clock/timer_service.h"

namespace larkline {

class TimerWait {
 public:
  TimerWait(TimerService& timers, double delayMs) : timers_(timers), delayMs_(delayMs) {}

  // Even a zero delay goes through the service, which never calls back inside startTimer.
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiter) {
    timers_.startTimer(delayMs_, [waiter] { waiter.resume(); });
  }
  void await_resume() const noexcept {}

 private:
  TimerService& timers_;
  double delayMs_;
};

}  // namespace larkline
