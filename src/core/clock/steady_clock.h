#pragma once
// The application's monotonic clock: seconds since the clock was made, from the steady clock.
//
// Any thread may read it; the interface thread is the one that does.
#include <chrono>

#include "core/clock/monotonic_clock.h"

namespace larkline {

class SteadyClock final : public MonotonicClock {
 public:
  double now() const override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace larkline
