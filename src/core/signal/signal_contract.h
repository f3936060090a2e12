#pragma once
// The live signal's fixed facts, shared by capture, the silence gate, the detector, the
// timeline and the tools: mono samples at 16 kHz, cut into chunks of kChunkLength samples,
// one pitch frame per kFrameHop samples, each frame stamped at the centre of its window.
//
//   frames[u].timestamp = frameTimestamp(chunkStartTime, u);
#include <cstddef>

namespace larkline {

inline constexpr std::size_t kSampleRate = 16000;                          // Hz, mono
inline constexpr double kSampleRateHz = static_cast<double>(kSampleRate);  // the same, for arithmetic
inline constexpr std::size_t kChunkLength = 2048;                          // samples per chunk: 128 ms
inline constexpr std::size_t kFrameHop = 256;                              // samples per frame: 16 ms
inline constexpr std::size_t kFramesPerChunk = kChunkLength / kFrameHop;   // 8
inline constexpr double kFramePeriod = static_cast<double>(kFrameHop) / kSampleRateHz;  // 0.016 s
static_assert(kChunkLength % kFrameHop == 0, "a chunk holds whole frames");

// A frame's analysis window is 1024 samples starting 384 samples before its hop, so its
// centre lies this far after the frame's first hop sample: (1024 - 1) / 2 - 384.
inline constexpr double kFrameCentreOffset = 127.5;

// Input time of frame `index` of a block starting at chunkStartTime: the centre of its window.
constexpr double frameTimestamp(double chunkStartTime, std::size_t index) {
  return chunkStartTime + (static_cast<double>(kFrameHop * index) + kFrameCentreOffset) / kSampleRateHz;
}

}  // namespace larkline
