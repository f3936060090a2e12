/*
 * Renders the probe by sampling one continuous function of time, so the played sound and the
 * search template hold the same chirp at different rates. renderProbe writes a pulse at each start
 * from pulseTimes, renderPulse writes one alone, and both take their values from pulseValue.
 */
#include "core/latency/latency_probe.h"

#include <cmath>
#include <numbers>

namespace larkline {

namespace {
// Trailing silence beyond maxDelay, so the last echo's whole window is captured.
constexpr double kTailMargin = 0.1;
}  // namespace

std::vector<double> pulseTimes(const LatencyProbe& probe) {
  std::vector<double> times{probe.leadIn};
  for (const double interval : probe.intervals) times.push_back(times.back() + interval);
  return times;
}

double pulseValue(const LatencyProbe& probe, double t) {
  if (t < 0.0 || t >= probe.pulseLength) return 0.0;
  const double sweep = (probe.highHz - probe.lowHz) / probe.pulseLength;
  // Phase is the integral of the rising frequency, hence the 0.5: without it the default chirp
  // would end at 9500 Hz instead of 5000.
  const double phase = 2.0 * std::numbers::pi * (probe.lowHz * t + 0.5 * sweep * t * t);
  // Hann window: no clicks at the edges, whose broadband energy would fold in the capture.
  const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * t / probe.pulseLength);
  return probe.amplitude * window * std::sin(phase);
}

std::vector<float> renderPulse(const LatencyProbe& probe, double rate, double offset) {
  const auto n = static_cast<std::size_t>(std::ceil((probe.pulseLength + offset) * rate));
  std::vector<float> out(n);
  // Samples before `offset` get a negative time, which pulseValue turns into silence.
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<float>(pulseValue(probe, static_cast<double>(i) / rate - offset));
  return out;
}

std::vector<float> renderProbe(const LatencyProbe& probe, double rate) {
  const auto times = pulseTimes(probe);
  const double duration = times.back() + probe.pulseLength + probe.maxDelay + kTailMargin;
  std::vector<float> out(static_cast<std::size_t>(std::ceil(duration * rate)));
  for (const double start : times) {
    const auto first = static_cast<std::size_t>(std::floor(start * rate));
    // The extra sample allows for rounding and costs nothing, as pulseValue is 0 past the pulse;
    // the min keeps it inside the buffer.
    const auto last =
        std::min(out.size(), static_cast<std::size_t>(std::ceil((start + probe.pulseLength) * rate)) + 1);
    for (std::size_t i = first; i < last; ++i)
      out[i] = static_cast<float>(pulseValue(probe, static_cast<double>(i) / rate - start));
  }
  return out;
}

}  // namespace larkline
