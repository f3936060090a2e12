#pragma once
// Turns the model's per-frame outputs into PitchFrame records. Pure; any thread.

#include <span>
#include <vector>

#include "core/values/pitch_frame.h"

namespace larkline {

// Frame u: hz = pitch[u], confidence = confidence[u] (both widened from float),
// voiced = confidence >= confidenceThreshold and fmin <= hz <= fmax (all inclusive),
// timestamp = frameTimestamp(chunkStartTime, u), the centre of its analysis window.
// One frame per pair of outputs (the shorter span decides).
std::vector<PitchFrame> framesFromOutputs(std::span<const float> pitch, std::span<const float> confidence,
                                          double chunkStartTime, double confidenceThreshold, double fmin,
                                          double fmax);

}  // namespace larkline
