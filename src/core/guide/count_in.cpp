#include "core/guide/count_in.h"

#include <algorithm>
#include <cmath>

namespace larkline {

namespace {

// A change this close after the start counts as at the start: a loop set on a change's
// moment must not miss it by the rounding of seconds.
constexpr double kStartToleranceSeconds = 0.001;

}  // namespace

CountIn countInAt(std::span<const GuideMeter> meters, double guideSeconds) {
  GuideMeter meter;
  for (const GuideMeter& change : meters) {
    if (change.at > guideSeconds + kStartToleranceSeconds) break;
    meter = change;
  }
  CountIn bar;
  bar.beats = std::clamp(meter.beatsPerBar, 1, kMostCountInBeats);
  const double beat = meter.beatUnit > 0 ? meter.quarterSeconds * 4.0 / meter.beatUnit : 0;
  bar.beatSeconds = std::isfinite(beat) && beat > 0
                        ? std::clamp(beat, kFastestBeatSeconds, kSlowestBeatSeconds)
                        : kDefaultCountIn.beatSeconds;
  return bar;
}

}  // namespace larkline
