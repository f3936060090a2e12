#include "core/detect/frames_from_outputs.h"

#include <algorithm>

#include "core/engine/model_contract.h"

namespace larkline {

std::vector<PitchFrame> framesFromOutputs(std::span<const float> pitch, std::span<const float> confidence,
                                          double chunkStartTime, double confidenceThreshold, double fmin,
                                          double fmax) {
  namespace contract = model_contract;
  // Frame u's window covers samples 256u - 384 .. 256u + 639, so its centre is 256u + 127.5.
  constexpr double kCentre = (contract::kFrameLength - 1) / 2.0 - static_cast<double>(contract::kPad);
  const std::size_t count = std::min(pitch.size(), confidence.size());
  std::vector<PitchFrame> frames(count);
  for (std::size_t u = 0; u < count; ++u) {
    PitchFrame& frame = frames[u];
    frame.hz = pitch[u];
    frame.confidence = confidence[u];
    frame.voiced = frame.confidence >= confidenceThreshold && frame.hz >= fmin && frame.hz <= fmax;
    frame.timestamp = chunkStartTime + (static_cast<double>(contract::kHop * u) + kCentre) /
                                           static_cast<double>(contract::kSampleRate);
  }
  return frames;
}

}  // namespace larkline
