#include "core/timeline/frame_history.h"

#include <algorithm>
#include <vector>

#include "core/timeline/timeline_constants.h"

namespace larkline {

namespace {

// Whether some frame of stored ++ batch has a timestamp below its predecessor's. Walks the
// combined sequence without building it, and stops at the first inversion.
bool hasInversion(const std::vector<PitchFrame>& stored, std::span<const PitchFrame> batch) {
  const auto isInverted = [](const PitchFrame& before, const PitchFrame& after) {
    return after.timestamp < before.timestamp;
  };
  if (std::adjacent_find(stored.begin(), stored.end(), isInverted) != stored.end()) return true;
  if (!stored.empty() && batch.front().timestamp < stored.back().timestamp) return true;
  return std::adjacent_find(batch.begin(), batch.end(), isInverted) != batch.end();
}

}  // namespace

void FrameHistory::appendFrames(std::span<const PitchFrame> batch) {
  if (batch.empty()) return;
  const SharedList<PitchFrame> current = state_.frames.peek();
  const std::vector<PitchFrame>& stored = *current;
  const std::size_t total = stored.size() + batch.size();

  std::vector<PitchFrame> next;
  if (!hasInversion(stored, batch)) {
    // In order already: copy only the frames that survive the trim.
    const std::size_t drop = total > timeline::maxFrames ? total - timeline::maxFrames : 0;
    next.reserve(total - drop);
    if (drop < stored.size())
      next.insert(next.end(), stored.begin() + static_cast<std::ptrdiff_t>(drop), stored.end());
    const std::size_t batchDrop = drop > stored.size() ? drop - stored.size() : 0;
    next.insert(next.end(), batch.begin() + static_cast<std::ptrdiff_t>(batchDrop), batch.end());
  } else {
    next.reserve(total);
    next.insert(next.end(), stored.begin(), stored.end());
    next.insert(next.end(), batch.begin(), batch.end());
    std::stable_sort(next.begin(), next.end(),
                     [](const PitchFrame& a, const PitchFrame& b) { return a.timestamp < b.timestamp; });
    if (next.size() > timeline::maxFrames) {
      next.erase(next.begin(), next.end() - static_cast<std::ptrdiff_t>(timeline::maxFrames));
    }
  }

  // Anchored before publishing, so observers of frames already read the new clock.
  lastFrameAudioTime_ = next.back().timestamp;
  lastFrameWallTime_ = clock_.now();
  anchored_ = true;
  state_.frames.set(makeSharedList(std::move(next)));
}

void FrameHistory::clearHistory() {
  // Reset first, so observers of the empty list already read the idle clock.
  resetClock();
  state_.frames.set(makeSharedList<PitchFrame>());
}

double FrameHistory::displayTime() const { return frozen_ ? frozenTime_ : liveDisplayTime(); }

double FrameHistory::liveDisplayTime() const {
  if (!anchored_) return 0;
  return lastFrameAudioTime_ + std::min(clock_.now() - lastFrameWallTime_, timeline::maxExtrapolation);
}

void FrameHistory::freezeClock() {
  if (frozen_ || !anchored_) return;
  frozenTime_ = displayTime();
  frozen_ = true;
}

void FrameHistory::unfreezeClock() {
  if (!frozen_) return;
  frozen_ = false;
  lastFrameAudioTime_ = frozenTime_;
  lastFrameWallTime_ = clock_.now();
}

void FrameHistory::resetClock() {
  lastFrameWallTime_ = 0;
  lastFrameAudioTime_ = 0;
  anchored_ = false;
  frozen_ = false;
  frozenTime_ = 0;
}

}  // namespace larkline
