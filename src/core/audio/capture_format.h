#pragma once
// The program's one live-audio currency: mono chunks of kChunkLength samples at kSampleRate.
#include <vector>

#include "core/signal/signal_contract.h"

namespace larkline {

// One chunk as its receiver owns it: kChunkLength mono float samples at kSampleRateHz.
// Values are what the input delivered after the down-mix; nothing clamps them.
using Chunk = std::vector<float>;

}  // namespace larkline
