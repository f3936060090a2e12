#pragma once
// Single-shot timers in wall milliseconds. The application's service runs them on the
// interface thread's event loop; tests use ManualTimers.
//
// Interface thread only: callbacks run on the thread that started them, never inside
// startTimer.
//
//   const TimerId id = timers.startTimer(90'000, [&] { removePress(pressId); });
//   timers.cancelTimer(id);                      // or hold a ScopedTimer
//   ScopedTimer retry(timers, timers.startTimer(500, [&] { refresh(); }));
#include <cstdint>
#include <functional>
#include <utility>

namespace larkline {

using TimerId = std::uint64_t;  // never 0

class TimerService {
 public:
  virtual ~TimerService() = default;

  // Calls callback once, delayMs (>= 0) after now.
  virtual TimerId startTimer(double delayMs, std::function<void()> callback) = 0;
  // Cancelling a timer that has fired or was cancelled does nothing.
  virtual void cancelTimer(TimerId id) = 0;
};

// Cancels its timer when destroyed. The service must outlive the handle.
class ScopedTimer {
 public:
  ScopedTimer() = default;
  ScopedTimer(TimerService& service, TimerId id) : service_(&service), id_(id) {}
  ScopedTimer(const ScopedTimer&) = delete;
  ScopedTimer& operator=(const ScopedTimer&) = delete;
  ScopedTimer(ScopedTimer&& other) noexcept
      : service_(std::exchange(other.service_, nullptr)), id_(std::exchange(other.id_, 0)) {}
  ScopedTimer& operator=(ScopedTimer&& other) noexcept {
    if (this != &other) {
      cancel();
      service_ = std::exchange(other.service_, nullptr);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~ScopedTimer() { cancel(); }

  void cancel() {
    if (service_ != nullptr && id_ != 0) service_->cancelTimer(id_);
    service_ = nullptr;
    id_ = 0;
  }
  TimerId id() const { return id_; }

 private:
  TimerService* service_ = nullptr;  // not owned
  TimerId id_ = 0;
};

}  // namespace larkline
