/*
 * Collects playback-minus-capture differences from the snapshot pairs it is shown, and sorts a
 * copy on request to find their median.
 */
#include "core/latency/stream_offset.h"

#include <algorithm>
#include <cstdlib>

namespace larkline {

void StreamOffset::observe(const TimingSnapshot& playback, const TimingSnapshot& capture) {
  const bool seen = lastPlayback_ && lastCapture_ && lastPlayback_->stamp == playback.stamp &&
                    lastCapture_->stamp == capture.stamp;
  // Stored before the check below, so a rejected pair is remembered too.
  lastPlayback_ = playback;
  lastCapture_ = capture;
  if (seen || std::llabs(playback.stamp - capture.stamp) > kPairedSnapshotsUs) return;
  differences_.push_back(playback.firstSample - capture.firstSample);
}

std::optional<std::int64_t> StreamOffset::microseconds() const {
  if (differences_.empty()) return std::nullopt;
  std::vector<std::int64_t> sorted = differences_;
  std::sort(sorted.begin(), sorted.end());
  // An even count takes the upper middle: 10, 20, 30, 40 gives 30.
  return sorted[sorted.size() / 2];
}

void StreamOffset::clear() {
  differences_.clear();
  lastPlayback_.reset();
  lastCapture_.reset();
}

}  // namespace larkline
