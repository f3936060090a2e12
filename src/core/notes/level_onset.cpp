#include "core/notes/level_onset.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace larkline {

namespace {

// Mean square of signal[first, first + count), clipped to the signal; 0 when empty.
double meanSquare(std::span<const float> signal, std::ptrdiff_t first, std::ptrdiff_t count) {
  const auto size = static_cast<std::ptrdiff_t>(signal.size());
  const std::ptrdiff_t begin = std::clamp<std::ptrdiff_t>(first, 0, size);
  const std::ptrdiff_t end = std::clamp<std::ptrdiff_t>(first + count, 0, size);
  if (end <= begin) return 0.0;
  double sum = 0;
  for (std::ptrdiff_t i = begin; i < end; ++i) {
    const double s = signal[static_cast<std::size_t>(i)];
    sum += s * s;
  }
  return sum / static_cast<double>(end - begin);
}

}  // namespace

std::optional<double> levelOnset(std::span<const float> signal, double signalStartTime, double sampleRate,
                                 double from, double to, double riseDb) {
  if (signal.empty() || !(sampleRate > 0) || !(to > from)) return std::nullopt;
  const auto toSample = [&](double t) {
    return static_cast<std::ptrdiff_t>(std::floor((t - signalStartTime) * sampleRate));
  };
  const auto block = static_cast<std::ptrdiff_t>(std::lround(0.004 * sampleRate));
  const std::ptrdiff_t end = toSample(to);
  if (end <= 0 || end >= static_cast<std::ptrdiff_t>(signal.size())) return std::nullopt;
  const auto noteSpan = static_cast<std::ptrdiff_t>(std::lround(0.032 * sampleRate));
  const double note = meanSquare(signal, end, noteSpan);
  if (!(note > 0)) return std::nullopt;
  const double threshold = note * std::pow(10.0, -riseDb / 10.0);
  bool quiet = false;
  for (std::ptrdiff_t start = std::max<std::ptrdiff_t>(toSample(from), 0); start < end + noteSpan;
       start += block) {
    const double level = meanSquare(signal, start, block);
    if (level < threshold) {
      quiet = true;
    } else if (quiet) {
      return signalStartTime + static_cast<double>(start) / sampleRate;
    } else {
      return std::nullopt;  // loud from the start of the search: no onset here
    }
  }
  return std::nullopt;
}

}  // namespace larkline
