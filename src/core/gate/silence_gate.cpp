#include "core/gate/silence_gate.h"

#include <cmath>

namespace larkline {

namespace {
// Keeps log10 finite for digital silence.
constexpr double kLevelFloor = 1e-10;
// Window centre relative to the frame's hop start: (1024 - 2 x 384) / 2 - 0.5 samples.
constexpr double kFrameCentreOffset = 127.5;
}  // namespace

double chunkLevelDb(std::span<const float> samples) {
  double sumOfSquares = 0;
  for (const float x : samples) sumOfSquares += static_cast<double>(x) * x;
  const double meanSquare = samples.empty() ? 0.0 : sumOfSquares / static_cast<double>(samples.size());
  return 20.0 * std::log10(std::sqrt(meanSquare) + kLevelFloor);
}

double frameTimestamp(double chunkStartTime, std::size_t index) {
  return chunkStartTime + (static_cast<double>(kFrameHop * index) + kFrameCentreOffset) / kSampleRateHz;
}

std::vector<PitchFrame> gateFrames(std::size_t sampleCount, double chunkStartTime) {
  std::vector<PitchFrame> frames(sampleCount / kFrameHop);
  for (std::size_t u = 0; u < frames.size(); ++u) frames[u].timestamp = frameTimestamp(chunkStartTime, u);
  return frames;
}

}  // namespace larkline
