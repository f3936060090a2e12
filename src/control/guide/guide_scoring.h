#pragma once
// Scores each take against the guide when monitoring stops: the take's frames compared with
// the guide's notes at the same audio time, the output-to-input latency allowed for, and what
// the input adds to it (the echo canceller's delay, which the latency measured on the raw
// microphone does not hold).
//
// Interface thread only. The state and the session must outlive it.
//
//   GuideScoring scoring(state, guide);
//   // ... Start, sing, Stop ...
//   if (const auto score = scoring.score().peek()) show(describeScore(*score));
#include <memory>
#include <vector>

#include "control/guide/guide_session.h"
#include "control/monitor/monitor_controller.h"
#include "core/guide/take_score.h"
#include "core/state/app_state.h"
#include "core/state/cell.h"
#include "core/state/watch.h"

namespace larkline {

// The take's score against the arranged guide (transposed, looped) with the latency (from the
// guide's output to the take's frames) and the guide's start; only the guide notes that began
// before the take ended are counted.
TakeScore scoreAgainstGuide(std::span<const PitchFrame> frames, const GuideSession& guide,
                            double latencySeconds);

class GuideScoring {
 public:
  // With the monitor controller the whole take is scored (and scored again when a late frame
  // reaches it), with its input's delay added to the latency; without, the frames the history
  // holds.
  GuideScoring(AppState& state, GuideSession& guide, const MonitorController* takes = nullptr);
  GuideScoring(const GuideScoring&) = delete;
  GuideScoring& operator=(const GuideScoring&) = delete;

  // The latest stopped take's score; none while monitoring, without a guide or before a take.
  const Cell<std::shared_ptr<const TakeScore>>& score() const { return score_; }
  // From the guide's output to the take's frames: the "Latency" setting and the input's delay.
  double latencySeconds() const;

 private:
  std::vector<PitchFrame> takeFrames() const;

  AppState& state_;
  GuideSession& guide_;
  const MonitorController* takes_;
  std::uint64_t lastTakeEnded_ = 0;
  Cell<std::shared_ptr<const TakeScore>> score_;
  bool wasRunning_ = false;
  Watch onRunning_;
  Watch onGuide_;
};

}  // namespace larkline
