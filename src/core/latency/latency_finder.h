#pragma once
// Finds the probe (latency_probe.h) in what the input captured: for each pulse, the
// cross-correlation of the capture with the pulse over the search window; a pulse counts only
// when its correlation peak stands well above the correlation's level elsewhere in the window,
// and only when its delay agrees with the others. The latency is the median of the counted
// pulses; too few of them means nothing came back (headphones, a muted output, no microphone).
//
// Usage:
//   const auto found = findLatency(probe, captured, kSampleRateHz, probeStartInCapture);
//   if (found.latency) state.setLatencyMs(*found.latency * 1000.0);
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/latency/latency_probe.h"

namespace larkline {

struct LatencyFinding {
  std::optional<double> latency;  // seconds; empty when too few pulses came back
  // Per pulse: its delay in seconds, empty when its peak did not stand out (or it was cut off).
  std::vector<std::optional<double>> delays;
  std::size_t pulsesFound = 0;    // pulses that stood out
  std::size_t pulsesCounted = 0;  // pulses that stood out and agree with the median
};

// The fewest agreeing pulses that make a measurement.
inline constexpr std::size_t kMinLatencyPulses = 5;

// captured: the input at `rate` Hz. probeStart: when the probe's first sample was played, in
// seconds on the capture's time line (0 = the time of captured[0]).
LatencyFinding findLatency(const LatencyProbe& probe, std::span<const float> captured, double rate,
                           double probeStart);

}  // namespace larkline
