#include "core/notes/band_onset.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace larkline {

namespace {

// The new note's harmonics that lie clear of every harmonic of the old note.
std::vector<double> clearHarmonics(double oldHz, double newHz, const BandOnsetOptions& options) {
  std::vector<double> harmonics;
  for (int k = 1; k * newHz <= options.maxHz; ++k) {
    const double f = k * newHz;
    const double nearestOld = std::max(1.0, std::round(f / oldHz)) * oldHz;
    if (std::fabs(f - nearestOld) >= options.clearanceHz + options.clearanceShare * f) harmonics.push_back(f);
  }
  return harmonics;
}

}  // namespace

std::optional<double> bandOnset(std::span<const float> samples, double startTime, double sampleRate,
                                double oldHz, double newHz, double from, double to,
                                const BandOnsetOptions& options) {
  if (samples.empty() || !(sampleRate > 0) || !(oldHz > 0) || !(newHz > 0) || !(to > from))
    return std::nullopt;
  const std::vector<double> harmonics = clearHarmonics(oldHz, newHz, options);
  if (harmonics.empty()) return std::nullopt;
  const auto length = static_cast<std::ptrdiff_t>(std::lround(options.windowSeconds * sampleRate));
  const auto half = length / 2;
  const auto size = static_cast<std::ptrdiff_t>(samples.size());
  std::vector<double> window(static_cast<std::size_t>(length));
  for (std::ptrdiff_t n = 0; n < length; ++n) {
    window[static_cast<std::size_t>(n)] =
        0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(n) / static_cast<double>(length));
  }
  // Band energy (dB) of the window centred at each step.
  std::vector<double> times, levels;
  for (double t = from; t <= to + 1e-9; t += options.stepSeconds) {
    const auto centre = static_cast<std::ptrdiff_t>(std::lround((t - startTime) * sampleRate));
    if (centre - half < 0 || centre - half + length > size) return std::nullopt;
    double energy = 0;
    for (const double f : harmonics) {
      // Goertzel: the power of one frequency without a full transform.
      const double coefficient = 2 * std::cos(2 * std::numbers::pi * f / sampleRate);
      double s1 = 0, s2 = 0;
      for (std::ptrdiff_t n = 0; n < length; ++n) {
        const double x =
            window[static_cast<std::size_t>(n)] * samples[static_cast<std::size_t>(centre - half + n)];
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
      }
      energy += s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    }
    times.push_back(t);
    levels.push_back(10 * std::log10(energy + 1e-20));
  }
  if (levels.size() < 2) return std::nullopt;
  const auto quietest = std::min_element(levels.begin(), levels.end() - 1);
  const double arrived = levels.back();
  if (arrived - *quietest < options.riseDb) return std::nullopt;
  // The last rise through halfway that stays up until `to`: the old note's partials swept in
  // and out of the band by a vibrato make earlier crossings that fall back.
  const double halfway = *quietest + options.riseShare * (arrived - *quietest);
  auto crossing = levels.end() - 1;
  while (crossing > quietest && *(crossing - 1) >= halfway) --crossing;
  return times[static_cast<std::size_t>(crossing - levels.begin())];
}

}  // namespace larkline
