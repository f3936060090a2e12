/*
 * Keeps at most two chunks in one buffer, using the previous chunk's size and start time to decide
 * whether new samples extend or replace it.
 */
#include "core/pitch/joined_chunks.h"

#include <cmath>

#include "core/signal/signal_contract.h"

namespace larkline {

void JoinedChunks::add(std::span<const float> samples, double startTime) {
  const double lastEnd = lastStart_ + static_cast<double>(lastSize_) / kSampleRateHz;
  // Half a sample of slack: start times are sums of exact chunk durations.
  const bool continues = lastSize_ > 0 && std::abs(startTime - lastEnd) < 0.5 / kSampleRateHz;
  if (continues) {
    // With 300 samples held and lastSize_ 100, the first 200 go.
    joined_.erase(joined_.begin(), joined_.end() - static_cast<std::ptrdiff_t>(lastSize_));
    joinedStart_ = lastStart_;
  } else {
    joined_.clear();
    joinedStart_ = startTime;
  }
  joined_.insert(joined_.end(), samples.begin(), samples.end());
  lastSize_ = samples.size();
  lastStart_ = startTime;
}

void JoinedChunks::clear() {
  joined_.clear();
  // Zero size makes the next add() start afresh, whatever its time.
  lastSize_ = 0;
  lastStart_ = 0;
  joinedStart_ = 0;
}

}  // namespace larkline
