#pragma once
// Frames of a note with a known pitch curve, one per 16 ms as the detector makes them.
#include <cmath>
#include <functional>
#include <vector>

#include "core/values/pitch_frame.h"

namespace larkline::testing {

inline constexpr double kFrameSeconds = 0.016;

// centsAt(t): the pitch in cents above MIDI 0 (6900 = A4) at t seconds from the note's start.
inline std::vector<PitchFrame> noteFrames(const std::function<double(double)>& centsAt, double seconds,
                                          double start = 1.0) {
  std::vector<PitchFrame> frames;
  for (double t = 0; t <= seconds + 1e-9; t += kFrameSeconds) {
    const double hz = 440.0 * std::exp2((centsAt(t) - 6900.0) / 1200.0);
    frames.push_back({.hz = hz, .confidence = 0.9, .voiced = true, .timestamp = start + t});
  }
  return frames;
}

}  // namespace larkline::testing
