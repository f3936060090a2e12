#pragma once
// A MonotonicClock that moves only when told to, for tests.
#include <algorithm>

#include "core/clock/monotonic_clock.h"

namespace larkline {

class ManualClock final : public MonotonicClock {
 public:
  explicit ManualClock(double startSeconds = 1.0) : now_(startSeconds) {}

  double now() const override { return now_; }

  void advance(double seconds) { now_ += std::max(0.0, seconds); }
  // Moves to seconds; a monotonic clock never goes back, so an earlier time is ignored.
  void setNow(double seconds) { now_ = std::max(now_, seconds); }

 private:
  double now_;
};

}  // namespace larkline
