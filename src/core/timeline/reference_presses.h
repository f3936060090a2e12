#pragma once
// The reference presses of the keyboard strip on the timeline (AppState::presses): adding
// or extending a press at the display time, ending it, and removing it by its own timer.
//
// Interface thread only; the removal timers run there too. The state, history and timer
// service must outlive this object; destroying it cancels the removals still pending.
//
//   ReferencePresses presses(state, history, timers);
//   const int id = presses.addPress(60, 60);  // key down: a 60 s press at displayTime
//   presses.endPress(id);                     // key up: ends at displayTime, >= 0.05 s
//
// Every addPress schedules its own removal, duration + 30 s of wall time later; a press that
// a later call extended still goes when the earliest of its timers fires.
#include <cstdint>
#include <unordered_map>

#include "core/clock/timer_service.h"

namespace larkline {

class AppState;
class FrameHistory;

class ReferencePresses {
 public:
  ReferencePresses(AppState& state, const FrameHistory& history, TimerService& timers)
      : state_(state), history_(history), timers_(timers) {}
  ReferencePresses(const ReferencePresses&) = delete;
  ReferencePresses& operator=(const ReferencePresses&) = delete;
  ~ReferencePresses();

  // Extends the first press of the same note that is active now (keeping its id and place),
  // or appends a new one starting now. Returns the press's id.
  int addPress(double midi, double duration);
  // Ends the press at the current display time, no shorter than 0.05 s. An id that is no
  // longer listed changes nothing.
  void endPress(int id);

 private:
  void removePress(int id);

  AppState& state_;
  const FrameHistory& history_;
  TimerService& timers_;
  int nextId_ = 1;  // never reset while the program runs
  std::uint64_t nextRemoval_ = 0;
  std::unordered_map<std::uint64_t, TimerId> pendingRemovals_;  // cancelled on destruction
};

}  // namespace larkline
