#include "control/guide/guide_scoring.h"

namespace larkline {

std::vector<PitchFrame> takeFrames(const AppState& state) { return *state.frames.peek(); }

TakeScore scoreAgainstGuide(std::span<const PitchFrame> frames, const GuideSession& guide, int latencyMs) {
  if (frames.empty()) return {};
  const double latency = latencyMs / 1000.0;
  const double start = guide.startSeconds().peek();
  const double takeEnd = frames.back().timestamp - latency - start;  // in guide time
  const std::vector<GuideNote> notes = untracked([&] { return guide.arranged(takeEnd); });
  // The arranged notes are already transposed.
  return scoreTake(frames, notes, {.latencySeconds = latency, .guideStartSeconds = start});
}

GuideScoring::GuideScoring(AppState& state, GuideSession& guide) : state_(state), guide_(guide) {
  onRunning_ = watch([this] {
    const bool running = state_.running.get();
    const bool stopped = wasRunning_ && !running;
    wasRunning_ = running;
    untracked([&] {
      if (running) {
        score_.set(nullptr);
      } else if (stopped && guide_.guide().peek()) {
        const std::vector<PitchFrame> frames = takeFrames(state_);
        if (!frames.empty()) {
          score_.set(std::make_shared<const TakeScore>(
              scoreAgainstGuide(frames, guide_, state_.latencyMs().peek())));
        }
      }
    });
  });
  // A score belongs to the guide it was taken against.
  onGuide_ = watch([this] {
    guide_.guide().get();
    untracked([this] { score_.set(nullptr); });
  });
}

}  // namespace larkline
