/*
 * Two watches keep one score cell current: it is cleared while monitoring runs or when the guide
 * changes, and filled from the take's frames once running turns false. Frames and input delay come
 * from the monitor controller if given, otherwise from the state's history with zero delay.
 */
#include "control/guide/guide_scoring.h"

namespace larkline {

TakeScore scoreAgainstGuide(std::span<const PitchFrame> frames, const GuideSession& guide,
                            double latencySeconds) {
  if (frames.empty()) return {};
  const double start = guide.startSeconds().peek();
  // A last frame at 12.3 s with 0.3 s latency and a start of 2 s gives 10 s.
  const double takeEnd = frames.back().timestamp - latencySeconds - start;  // in guide time
  const std::vector<GuideNote> notes = untracked([&] { return guide.arranged(takeEnd); });
  // The arranged notes are already transposed.
  return scoreTake(frames, notes, {.latencySeconds = latencySeconds, .guideStartSeconds = start});
}

std::vector<PitchFrame> GuideScoring::takeFrames() const {
  if (takes_ == nullptr) return *state_.frames.peek();
  const std::span<const PitchFrame> frames = takes_->take().frames();
  return {frames.begin(), frames.end()};
}

double GuideScoring::latencySeconds() const {
  const double delay = takes_ != nullptr ? takes_->inputDelaySeconds() : 0.0;
  return state_.latencyMs().peek() / 1000.0 + delay;
}

GuideScoring::GuideScoring(AppState& state, GuideSession& guide, const MonitorController* takes)
    : state_(state), guide_(guide), takes_(takes) {
  onRunning_ = watch([this] {
    const bool running = state_.running.get();
    const std::uint64_t takeEnded = takes_ != nullptr ? takes_->takeEnded().get() : 0;
    const bool stopped = wasRunning_ && !running;
    // Catches a take that changes after the stop, when running itself no longer moves.
    const bool takeChanged = takeEnded != lastTakeEnded_;
    wasRunning_ = running;
    lastTakeEnded_ = takeEnded;
    // Reads in here add no triggers, so only running and takeEnded rerun the watch.
    untracked([&] {
      if (running) {
        score_.set(nullptr);
      } else if ((stopped || takeChanged) && guide_.guide().peek()) {
        const std::vector<PitchFrame> frames = takeFrames();
        if (!frames.empty()) {
          score_.set(std::make_shared<const TakeScore>(scoreAgainstGuide(frames, guide_, latencySeconds())));
        }
      }
    });
  });
  // A score belongs to the guide it was taken against.
  onGuide_ = watch([this] {
    // The value is dropped; reading it subscribes the watch to guide changes.
    guide_.guide().get();
    untracked([this] { score_.set(nullptr); });
  });
}

}  // namespace larkline
