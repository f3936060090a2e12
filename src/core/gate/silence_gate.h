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

#include "core/values/pitch_frame.h"

namespace larkline {

inline constexpr double kSampleRateHz = 16000.0;
inline constexpr std::size_t kFrameHop = 256;      // samples per frame (16 ms)
inline constexpr std::size_t kChunkLength = 2048;  // samples per chunk (128 ms, 8 frames)

// 20 log10(rms + 1e-10): a chunk of zeros gives -200 dB, an empty one too.
double chunkLevelDb(std::span<const float> samples);

// Input time of frame `index` of a block starting at chunkStartTime: the centre of its
// 1024-sample window, which lies 127.5 samples after the frame's first hop sample.
double frameTimestamp(double chunkStartTime, std::size_t index);

// floor(sampleCount / 256) frames with hz 0, confidence 0, unvoiced.
std::vector<PitchFrame> gateFrames(std::size_t sampleCount, double chunkStartTime);

}  // namespace larkline
