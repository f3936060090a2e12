/*
 * Turns wheel, drag and pinch input into zoom ratios and scroll steps, and derives the follow step
 * from recent voiced pitches. Only the drag and the pinch keep state between calls: the part of a
 * semitone not yet scrolled, and the last pointer distance. A pinch has to begin before its steps
 * give ratios.
 */
#include "core/graph/view_gestures.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/notation/pitch_math.h"

namespace larkline {

double wheelZoomFactor(double deltaY) {
  constexpr double kZoomPerPixel = 0.0015;
  return std::exp(deltaY * kZoomPerPixel);
}

int DragScroll::move(double semitones) {
  carry_ += semitones;
  const int whole = static_cast<int>(std::trunc(carry_));
  // The remainder keeps its sign, so slow drags add up both ways: two moves of -0.6 return 0, then
  // -1 with -0.2 carried.
  carry_ -= whole;
  return whole;
}

double dragSemitones(double dy, double boxHeight, double lower, double upper) {
  return dy / boxHeight * (upper - lower);
}

std::optional<double> PinchZoom::step(double distance) {
  if (!distance_ || *distance_ <= 1) return std::nullopt;
  if (distance < 1) return std::nullopt;  // fingers together: wait until they part
  const double ratio = *distance_ / distance;
  distance_ = distance;
  return ratio;
}

std::optional<double> followShift(std::span<const PitchFrame> frames, double lower, double upper) {
  constexpr std::size_t kMedianFrames = 8;  // about 0.13 s of voice
  constexpr std::size_t kMinFrames = 3;
  constexpr double kMinDeadZone = 1.5;
  constexpr double kDeadZoneShare = 0.25;  // of the half span
  constexpr double kStepShare = 0.05;      // of the offset per drawn picture

  std::array<double, kMedianFrames> pitches{};
  std::size_t count = 0;
  for (auto it = frames.rbegin(); it != frames.rend() && count < kMedianFrames; ++it) {
    if (it->voiced) pitches[count++] = hzToMidi(it->hz);
  }
  if (count < kMinFrames) return std::nullopt;
  // Sorts the filled part only; the unused zeros would pull the median down.
  std::sort(pitches.begin(), pitches.begin() + static_cast<std::ptrdiff_t>(count));
  const double median = pitches[count / 2];  // the upper middle value for an even count
  const double centre = (lower + upper) / 2;
  const double half = (upper - lower) / 2;
  const double offset = median - centre;
  // For 36..84 the half span is 24 and the dead zone 6; a median of 70 is 10 above the centre and
  // scrolls 0.5.
  const double deadZone = std::max(kMinDeadZone, half * kDeadZoneShare);
  if (std::abs(offset) < deadZone) return std::nullopt;
  return offset * kStepShare;
}

}  // namespace larkline
