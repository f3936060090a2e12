/*
 * Builds two records of a take on one input-time axis: frames sorted by timestamp, and a level
 * whose sample count doubles as its position in time. Chunks are placed by comparing their start
 * with that count, which keeps the level aligned across gaps and overlaps. Reaching the time limit
 * in either record sets the shared truncated_ flag, which stays set until clear().
 */
#include "core/timeline/take_store.h"

#include <algorithm>
#include <cmath>

#include "core/signal/signal_contract.h"

namespace larkline {

namespace {

constexpr auto kMaxSamples = static_cast<std::size_t>(TakeStore::kMaxSeconds * kSampleRateHz);

}  // namespace

void TakeStore::clear() {
  frames_.clear();
  level_.clear();
  truncated_ = false;
}

void TakeStore::appendFrames(std::span<const PitchFrame> batch) {
  for (const PitchFrame& frame : batch) {
    // Written as a negation so that a NaN timestamp is dropped too; stored, it would break the
    // order upper_bound relies on.
    if (!(frame.timestamp <= kMaxSeconds)) {
      truncated_ = true;
      continue;
    }
    if (frames_.empty() || frames_.back().timestamp <= frame.timestamp) {
      frames_.push_back(frame);
      continue;
    }
    // Late frames belong near the end, so the search and the move are short.
    const auto at = std::upper_bound(frames_.begin(), frames_.end(), frame.timestamp,
                                     [](double time, const PitchFrame& f) { return time < f.timestamp; });
    frames_.insert(at, frame);
  }
}

void TakeStore::appendSamples(std::span<const float> samples, double startTime) {
  if (!(startTime >= 0)) return;
  const auto first = static_cast<std::size_t>(std::llround(startTime * kSampleRateHz));
  const std::size_t stored = level_.sampleCount();
  if (first + samples.size() <= stored) return;
  if (first > stored) level_.appendSilence(std::min(first, kMaxSamples) - std::min(stored, kMaxSamples));
  // With 1000 samples stored, a chunk of 300 starting at 900 skips 100 and appends 200.
  const std::size_t skip = stored > first ? stored - first : 0;
  const std::size_t room = kMaxSamples - std::min(level_.sampleCount(), kMaxSamples);
  const std::size_t wanted = samples.size() - skip;
  if (wanted > room) truncated_ = true;
  level_.append(samples.subspan(skip, std::min(wanted, room)));
}

double TakeStore::seconds() const { return static_cast<double>(level_.sampleCount()) / kSampleRateHz; }

}  // namespace larkline
