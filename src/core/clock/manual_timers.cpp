/*
 * Pending callbacks sit in a map ordered by due time and id, while a second map finds the due time
 * from an id alone; starting, cancelling and firing change both together, or a cancel would miss
 * its entry.
 */
#include "core/clock/manual_timers.h"

#include <algorithm>

namespace larkline {

TimerId ManualTimers::startTimer(double delayMs, std::function<void()> callback) {
  const TimerId id = nextId_++;
  const double due = nowMs() + std::max(0.0, delayMs);
  pending_.emplace(Key{due, id}, std::move(callback));
  dueById_.emplace(id, due);
  return id;
}

void ManualTimers::cancelTimer(TimerId id) {
  const auto found = dueById_.find(id);
  if (found == dueById_.end()) return;
  pending_.erase(Key{found->second, id});
  dueById_.erase(found);
}

void ManualTimers::advanceMs(double ms) {
  const double targetMs = nowMs() + std::max(0.0, ms);
  while (!pending_.empty() && pending_.begin()->first.dueMs <= targetMs) {
    auto next = pending_.extract(pending_.begin());
    dueById_.erase(next.key().id);
    clock_.setNow(next.key().dueMs / 1000.0);
    // Taken out first: the callback may start or cancel timers, including its own id.
    next.mapped()();
  }
  // Covers the stretch after the last timer fired; setNow ignores it if a callback has already
  // moved the clock further.
  clock_.setNow(targetMs / 1000.0);
}

double ManualTimers::msUntilNext() const {
  if (pending_.empty()) return -1;
  return std::max(0.0, pending_.begin()->first.dueMs - nowMs());
}

}  // namespace larkline
