#include "app/wiring/qt_timer_service.h"

#include <cmath>

namespace larkline {

TimerId QtTimerService::startTimer(double delayMs, std::function<void()> callback) {
  const TimerId id = nextId_++;
  auto timer = std::make_unique<QTimer>();
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);  // replay pacing and label retries want the millisecond
  QObject::connect(timer.get(), &QTimer::timeout, [this, id, callback = std::move(callback)] {
    // The entry goes before the callback runs, so the callback may start or cancel timers.
    const auto found = timers_.find(id);
    if (found == timers_.end()) return;
    std::unique_ptr<QTimer> fired = std::move(found->second);
    timers_.erase(found);
    fired.release()->deleteLater();  // still inside its own signal
    callback();
  });
  timer->start(static_cast<int>(std::ceil(std::max(0.0, delayMs))));
  timers_.emplace(id, std::move(timer));
  return id;
}

void QtTimerService::cancelTimer(TimerId id) {
  const auto found = timers_.find(id);
  if (found == timers_.end()) return;
  found->second->stop();
  found->second.release()->deleteLater();
  timers_.erase(found);
}

}  // namespace larkline
