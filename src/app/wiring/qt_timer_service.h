#pragma once
// Single-shot timers on the Qt event loop of the interface thread.
//
// Interface thread only. Destroying the service cancels every pending timer.
#include <QObject>
#include <QTimer>
#include <map>
#include <memory>

#include "core/clock/timer_service.h"

namespace larkline {

class QtTimerService final : public TimerService {
 public:
  TimerId startTimer(double delayMs, std::function<void()> callback) override;
  void cancelTimer(TimerId id) override;
  std::size_t pendingCount() const { return timers_.size(); }

 private:
  TimerId nextId_ = 1;
  std::map<TimerId, std::unique_ptr<QTimer>> timers_;
};

}  // namespace larkline
