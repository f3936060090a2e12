/*
 * One pass builds a record for each index present in both spans, keeping unvoiced frames in the
 * result so that index u still matches entry u of the outputs.
 */
#include "core/detect/frames_from_outputs.h"

#include <algorithm>

#include "core/signal/signal_contract.h"

namespace larkline {

std::vector<PitchFrame> framesFromOutputs(std::span<const float> pitch, std::span<const float> confidence,
                                          double chunkStartTime, double confidenceThreshold, double fmin,
                                          double fmax) {
  const std::size_t count = std::min(pitch.size(), confidence.size());
  std::vector<PitchFrame> frames(count);
  for (std::size_t u = 0; u < count; ++u) {
    PitchFrame& frame = frames[u];
    frame.hz = pitch[u];
    frame.confidence = confidence[u];
    // A NaN pitch or confidence fails its comparison, so such a frame counts as unvoiced.
    frame.voiced = frame.confidence >= confidenceThreshold && frame.hz >= fmin && frame.hz <= fmax;
    frame.timestamp = frameTimestamp(chunkStartTime, u);
  }
  return frames;
}

}  // namespace larkline
