/*
 * Converts pointer heights to pitches, finds the time and frame the graph hangs on, and puts thin
 * lines on half pixels.
 */
#include "core/graph/graph_geometry.h"

#include <cmath>

#include "core/notation/pitch_math.h"

namespace larkline {

// Halves round upwards, also below zero, like the rounding of the rest of the graph.
double crispLine(double coordinate) { return std::floor(coordinate + 0.5) + 0.5; }

double timeAnchor(std::span<const PitchFrame> frames, double displayTime) {
  return frames.empty() ? displayTime : frames.back().timestamp;
}

std::optional<PitchFrame> newestVoicedFrame(std::span<const PitchFrame> frames) {
  // Searching from the back stops at the first hit, so a long history costs nothing extra while
  // the voice sounds.
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    if (it->voiced) return *it;
  }
  return std::nullopt;
}

double pointerPitch(double y, double boxTop, double boxHeight, double lower, double upper) {
  // y grows downwards, hence the 1 minus: with top 0, height 480 and range 36..84, y = 120 gives
  // 36 + 0.75 x 48 = 72.
  return lower + (1 - (y - boxTop) / boxHeight) * (upper - lower);
}

int pointerKey(double y, double boxTop, double boxHeight, double lower, double upper) {
  return roundHalfUp(pointerPitch(y, boxTop, boxHeight, lower, upper));
}

}  // namespace larkline
