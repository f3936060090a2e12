#pragma once
// The bounded, time-ordered history of pitch frames (AppState::frames) and the display
// clock that says which input time it is between batches.
//
// Interface thread only. The state and the clock must outlive the history.
//
//   FrameHistory history(state, clock);
//   history.appendFrames(batch);     // publishes a new frames list, re-anchors the clock
//   const double t = history.displayTime();  // newest timestamp + wall time since, <= +0.16 s
//   history.freezeClock();           // HOLD: displayTime stays where it is
//
// Every change publishes a whole new list, so a reader that took the list holds a snapshot.
#include <span>

#include "core/clock/monotonic_clock.h"
#include "core/state/app_state.h"
#include "core/values/pitch_frame.h"

namespace larkline {

class FrameHistory {
 public:
  FrameHistory(AppState& state, const MonotonicClock& clock) : state_(state), clock_(clock) {}
  FrameHistory(const FrameHistory&) = delete;
  FrameHistory& operator=(const FrameHistory&) = delete;

  // Adds a batch in the order produced. Frames that lie before stored ones are merged in
  // time order (equal timestamps keep their arrival order); the oldest frames beyond
  // timeline::maxFrames are dropped. An empty batch changes nothing, not even the clock.
  void appendFrames(std::span<const PitchFrame> batch);
  // Publishes an empty list and resets the clock. Presses are left alone.
  void clearHistory();

  // Input time now: the frozen time while frozen, 0 before any frame since the last reset,
  // else the newest frame's time plus the wall time since, at most timeline::maxExtrapolation.
  double displayTime() const;
  // displayTime ignoring the freeze (diagnostics).
  double liveDisplayTime() const;

  // HOLD on: keeps displayTime at its current value. Does nothing before any frame or when
  // already frozen.
  void freezeClock();
  // HOLD off: the clock resumes from the frozen value (not from the newest frame) until the
  // next append re-anchors it. Does nothing when not frozen.
  void unfreezeClock();
  void resetClock();

  // The clock's anchor, for diagnostics: input time of the newest frame at the latest
  // append, and the wall time (s) of that append (0 after a reset).
  double lastFrameAudioTime() const { return lastFrameAudioTime_; }
  double lastFrameWallTime() const { return lastFrameWallTime_; }
  bool frozen() const { return frozen_; }

 private:
  AppState& state_;
  const MonotonicClock& clock_;
  double lastFrameAudioTime_ = 0;
  double lastFrameWallTime_ = 0;
  // Whether any frame arrived since the last reset. Kept apart from the wall time so that a
  // clock reading exactly 0 cannot pass for "no frame".
  bool anchored_ = false;
  bool frozen_ = false;
  double frozenTime_ = 0;
};

}  // namespace larkline
