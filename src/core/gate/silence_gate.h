#pragma once
// Input level of a chunk and the frames written for a chunk too quiet to analyse.
//
// Live monitoring and the offline analysis gate silence the same way: a chunk whose own
// level lies strictly below the input threshold never reaches the detector; it becomes
// unvoiced frames at the positions the detector would have given them.
//
//   if (chunkLevelDb(chunk) < thresholdDb) history.appendFrames(gateFrames(chunk.size(), t0));
#include <cstddef>
#include <span>
#include <vector>

#include "core/signal/signal_contract.h"
#include "core/values/pitch_frame.h"

namespace larkline {

// 20 log10(rms + 1e-10): a chunk of zeros gives -200 dB, an empty one too.
double chunkLevelDb(std::span<const float> samples);

// floor(sampleCount / kFrameHop) frames with hz 0, confidence 0, unvoiced.
std::vector<PitchFrame> gateFrames(std::size_t sampleCount, double chunkStartTime);

}  // namespace larkline
