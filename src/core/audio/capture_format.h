#pragma once
// The program's one live-audio currency: mono chunks of 2048 samples at 16 000 Hz (128 ms).
#include <cstddef>
#include <vector>

namespace larkline {

inline constexpr double kCaptureTargetRate = 16000.0;   // Hz, the rate the pitch model expects
inline constexpr std::size_t kCaptureChunkSize = 2048;  // samples: 128 ms at the target rate

// One chunk as its receiver owns it: kCaptureChunkSize mono float samples at kCaptureTargetRate.
// Values are what the input delivered after the down-mix; nothing clamps them.
using Chunk = std::vector<float>;

}  // namespace larkline
