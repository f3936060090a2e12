/*
 * Turns samples into an RMS level in decibels, and a sample count into default frames that carry
 * nothing but timestamps, one per whole hop.
 */
#include "core/gate/silence_gate.h"

#include <cmath>

namespace larkline {

namespace {
// Keeps log10 finite for digital silence.
constexpr double kLevelFloor = 1e-10;
}  // namespace

double chunkLevelDb(std::span<const float> samples) {
  double sumOfSquares = 0;
  for (const float x : samples) sumOfSquares += static_cast<double>(x) * x;
  // Without the guard an empty chunk would divide 0 by 0, and the resulting NaN compares false
  // with any threshold.
  const double meanSquare = samples.empty() ? 0.0 : sumOfSquares / static_cast<double>(samples.size());
  return 20.0 * std::log10(std::sqrt(meanSquare) + kLevelFloor);
}

std::vector<PitchFrame> gateFrames(std::size_t sampleCount, double chunkStartTime) {
  std::vector<PitchFrame> frames(sampleCount / kFrameHop);
  for (std::size_t u = 0; u < frames.size(); ++u) frames[u].timestamp = frameTimestamp(chunkStartTime, u);
  return frames;
}

}  // namespace larkline
