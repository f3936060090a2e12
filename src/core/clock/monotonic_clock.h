#pragma once
// A monotonic wall clock in seconds since program start. The application's clock reads a
// steady timer; tests use ManualClock.
//
// Interface thread only.

namespace larkline {

class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual double now() const = 0;  // seconds, never decreasing
};

}  // namespace larkline
