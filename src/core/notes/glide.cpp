#include "core/notes/glide.h"

#include <cmath>

namespace larkline {

Glide leadingGlide(std::span<const double> times, std::span<const double> deviations,
                   const GlideOptions& options) {
  if (deviations.size() < 2) return {};
  const double start = deviations[0];
  if (std::fabs(start) < options.minCents) return {};
  const double sign = start > 0 ? 1.0 : -1.0;
  for (std::size_t i = 1; i < deviations.size(); ++i) {
    if (sign * deviations[i] > options.arrivalCents) continue;
    const double seconds = std::fabs(times[i] - times[0]) + options.leadSeconds;
    if (seconds < options.minSeconds) return {};
    return {.found = true, .cents = start, .seconds = seconds, .frames = i};
  }
  return {};  // never arrives: no stable pitch to glide into
}

}  // namespace larkline
