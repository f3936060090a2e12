#include "core/notes/glide.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/notes/upper_median.h"

namespace larkline {

Glide leadingGlide(std::span<const double> times, std::span<const double> deviations,
                   const GlideOptions& options, std::span<const double> earlierTimes,
                   std::span<const double> earlierDeviations, std::optional<double> onset) {
  const std::size_t n = deviations.size();
  if (n < 3) return {};
  // The side the note is approached from, by the first three frames: one wild first frame does
  // not decide it.
  const double opening = upperMedian({deviations[0], deviations[1], deviations[2]});
  if (std::fabs(opening) < options.arrivalCents) return {};
  const double sign = opening > 0 ? 1.0 : -1.0;
  std::size_t arrival = 1;
  while (arrival < n && sign * deviations[arrival] > options.arrivalCents) ++arrival;
  if (arrival == n || arrival < 2) return {};

  // Theil-Sen line through the glide's frames, in time from the first frame. The arrival is
  // left out (it often lies past the glide's end), and so are frames whose pitch window still
  // reaches back before the onset when the onset is known.
  const double origin = times[0];
  const double direction = times[1] > times[0] ? 1.0 : -1.0;
  std::size_t fitFirst = 0;
  if (onset) {
    while (fitFirst + 2 < arrival && direction * (times[fitFirst] - *onset) < options.windowSeconds)
      ++fitFirst;
  }
  std::size_t fitLast = arrival - 1;
  if (fitLast == fitFirst) fitLast = arrival;
  std::vector<double> slopes;
  for (std::size_t i = fitFirst; i <= fitLast; ++i) {
    for (std::size_t j = i + 1; j <= fitLast; ++j) {
      const double dt = times[j] - times[i];
      if (dt != 0) slopes.push_back((deviations[j] - deviations[i]) / dt);
    }
  }
  if (slopes.empty()) return {};
  const double slope = upperMedian(slopes);
  if (sign * slope * (times[1] - origin) >= 0) return {};  // not approaching the pitch
  std::vector<double> intercepts;
  for (std::size_t i = fitFirst; i <= fitLast; ++i)
    intercepts.push_back(deviations[i] - slope * (times[i] - origin));
  const double intercept = upperMedian(intercepts);
  const auto line = [&](double t) { return intercept + slope * (t - origin); };

  std::size_t first = 0;
  while (first < arrival && std::fabs(deviations[first] - line(times[first])) > options.lineCents) ++first;
  if (first == arrival) return {};
  double start = times[first] - direction * options.leadSeconds;
  // Frames centred a little before the onset still hear the note in the later half of their
  // window: the onset may lie on either side of the first frame on the line.
  if (onset && std::fabs(times[first] - *onset) <= options.maxOnsetLeadSeconds) {
    start = *onset;
  } else if (first == 0) {
    double startFrame = times[first];
    for (std::size_t i = 0; i < earlierTimes.size() && i < earlierDeviations.size(); ++i) {
      if (std::fabs(earlierDeviations[i] - line(earlierTimes[i])) > options.earlierLineCents) break;
      startFrame = earlierTimes[i];
    }
    start = startFrame - direction * options.leadSeconds;
  }
  // Where the line meets the stable pitch: after the last glide frame, and at most as long
  // after the arrival as the line takes to cover the arrival tolerance (the arrival frame
  // may come before the glide's end).
  const double meets = origin - intercept / slope;
  const double past = times[arrival] + direction * options.arrivalCents / std::fabs(slope);
  const double end =
      std::clamp(meets, std::min(times[arrival - 1], past), std::max(times[arrival - 1], past));

  const double cents = line(start);
  const double seconds = std::fabs(end - start);
  if (std::fabs(cents) < options.minCents || seconds < options.minSeconds) return {};
  return {.found = true, .cents = cents, .seconds = seconds, .frames = arrival};
}

}  // namespace larkline
