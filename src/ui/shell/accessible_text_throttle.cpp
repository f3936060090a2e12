/*
 * Holds back text in a single slot, where newer text replaces older, until the timer or a later
 * offer passes it on.
 */
#include "ui/shell/accessible_text_throttle.h"

#include <algorithm>
#include <chrono>

namespace larkline {

AccessibleTextThrottle::AccessibleTextThrottle(Apply apply, std::function<std::int64_t()> nowMs,
                                               QObject* parent)
    : QObject(parent), apply_(std::move(apply)), nowMs_(std::move(nowMs)) {
  if (!nowMs_) {
    nowMs_ = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  }
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] { applyPending(); });
}

void AccessibleTextThrottle::offer(const QString& text) {
  // While something is pending, even the applied text must replace it, or the timer would deliver
  // a stale one.
  if (!pending_ && applied_ == text) return;
  pending_ = text;
  const std::int64_t now = nowMs_();
  if (!lastAppliedMs_ || now - *lastAppliedMs_ >= kAccessibleTextIntervalMs) {
    timer_.stop();
    applyPending();
    return;
  }
  // A running timer keeps its deadline: after an apply at 0 ms, offers at 100 and 300 give one
  // apply at 500.
  if (!timer_.isActive()) {
    timer_.start(
        static_cast<int>(std::max<std::int64_t>(0, *lastAppliedMs_ + kAccessibleTextIntervalMs - now)));
  }
}

void AccessibleTextThrottle::applyPending() {
  if (!pending_) return;
  const QString text = *std::exchange(pending_, std::nullopt);
  lastAppliedMs_ = nowMs_();
  // Equal when a change was reverted while waiting; the interval has restarted all the same.
  if (applied_ == text) return;
  applied_ = text;
  apply_(text);
}

}  // namespace larkline
