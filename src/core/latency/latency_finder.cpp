#include "core/latency/latency_finder.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace larkline {

namespace {

// A peak counts when it is this many times the RMS of the correlation away from it: noise alone
// peaks at about 4-5 times its RMS over a window of this length.
constexpr double kPeakToNoise = 8.0;
// Counted pulses lie within this of the median; timing jitter of the streams stays well inside.
constexpr double kAgreement = 0.003;

std::optional<double> findPulse(std::span<const float> captured, std::span<const float> pulse, double rate,
                                double earliest, double latest) {
  const auto m = static_cast<std::ptrdiff_t>(pulse.size());
  const auto size = static_cast<std::ptrdiff_t>(captured.size());
  const auto lo = std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(std::floor(earliest * rate)));
  const auto hi = std::min<std::ptrdiff_t>(size - m, static_cast<std::ptrdiff_t>(std::ceil(latest * rate)));
  // A window cut short by the end of the capture could hide the echo: the pulse does not count.
  if (hi < static_cast<std::ptrdiff_t>(std::ceil(latest * rate)) || hi - lo < 3 * m) return std::nullopt;
  std::vector<double> corr(static_cast<std::size_t>(hi - lo + 1));
  for (std::ptrdiff_t s = lo; s <= hi; ++s) {
    double acc = 0.0;
    for (std::ptrdiff_t j = 0; j < m; ++j)
      acc +=
          static_cast<double>(captured[static_cast<std::size_t>(s + j)]) * pulse[static_cast<std::size_t>(j)];
    corr[static_cast<std::size_t>(s - lo)] = acc;
  }
  std::size_t peak = 0;
  for (std::size_t i = 1; i < corr.size(); ++i)
    if (std::abs(corr[i]) > std::abs(corr[peak])) peak = i;
  // The pulse's own correlation spreads over one pulse length either side of the peak.
  double noise = 0.0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < corr.size(); ++i) {
    const auto distance = static_cast<std::ptrdiff_t>(i) - static_cast<std::ptrdiff_t>(peak);
    if (std::abs(distance) <= m) continue;
    noise += corr[i] * corr[i];
    ++count;
  }
  const double peakValue = std::abs(corr[peak]);
  if (peakValue <= 0.0 || count == 0) return std::nullopt;
  if (peakValue < kPeakToNoise * std::sqrt(noise / static_cast<double>(count))) return std::nullopt;
  // A parabola through the peak and its neighbours places it between samples. An inverted
  // speaker gives a negative peak: its sign is taken out first.
  double position = static_cast<double>(peak);
  if (peak > 0 && peak + 1 < corr.size()) {
    const double sign = corr[peak] < 0.0 ? -1.0 : 1.0;
    const double a = sign * corr[peak - 1];
    const double b = sign * corr[peak];
    const double c = sign * corr[peak + 1];
    const double denominator = a - 2.0 * b + c;
    if (denominator < 0.0) position += 0.5 * (a - c) / denominator;
  }
  return (static_cast<double>(lo) + position) / rate;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

}  // namespace

LatencyFinding findLatency(const LatencyProbe& probe, std::span<const float> captured, double rate,
                           double probeStart) {
  LatencyFinding finding;
  const auto pulse = renderPulse(probe, rate);
  std::vector<double> found;
  for (const double t : pulseTimes(probe)) {
    const double sent = probeStart + t;
    const auto echo = findPulse(captured, pulse, rate, sent, sent + probe.maxDelay);
    if (echo) {
      finding.delays.emplace_back(*echo - sent);
      found.push_back(*echo - sent);
    } else {
      finding.delays.emplace_back(std::nullopt);
    }
  }
  finding.pulsesFound = found.size();
  if (found.size() < kMinLatencyPulses) return finding;
  const double middle = median(found);
  std::vector<double> agreeing;
  std::copy_if(found.begin(), found.end(), std::back_inserter(agreeing),
               [middle](double d) { return std::abs(d - middle) <= kAgreement; });
  finding.pulsesCounted = agreeing.size();
  if (agreeing.size() >= kMinLatencyPulses) finding.latency = median(agreeing);
  return finding;
}

}  // namespace larkline
