#pragma once
// The result of one latency measurement, as the command and the window report it.
#include <cstddef>
#include <string>

namespace larkline {

struct LatencyOutcome {
  enum class Status {
    Measured,
    NothingCameBack,  // the probe played but too few pulses reached the input
    Failed,           // the input or the output could not be used; `error` says why
  };
  Status status = Status::Failed;
  double latencyMs = 0.0;  // when Measured
  std::size_t pulsesCounted = 0;
  std::size_t pulsesSent = 0;
  std::string error;
};

}  // namespace larkline
