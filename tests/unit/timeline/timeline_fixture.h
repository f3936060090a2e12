#pragma once
// A timeline on a manual clock: AppState over a memory store, the history and the timers.
#include <vector>

#include "core/clock/manual_clock.h"
#include "core/clock/manual_timers.h"
#include "core/state/app_state.h"
#include "core/state/memory_key_value_store.h"
#include "core/timeline/frame_history.h"
#include "core/timeline/timeline_constants.h"
#include "core/values/pitch_frame.h"

namespace larkline::testing {

// count frames one frame period apart from start; hz tags them where order matters.
inline std::vector<PitchFrame> framesFrom(double start, int count, bool voiced = false, double hz = 0) {
  std::vector<PitchFrame> frames;
  for (int i = 0; i < count; ++i) {
    frames.push_back({hz, voiced ? 0.9 : 0.0, voiced, start + i * kFramePeriod});
  }
  return frames;
}

struct TimelineFixture {
  MemoryKeyValueStore store;
  AppState state{{store, std::nullopt, "en"}};
  ManualClock clock{64.0};  // binary-exact times keep the expected values exact
  ManualTimers timers{clock};
  FrameHistory history{state, clock};

  const std::vector<PitchFrame>& frames() const { return *state.frames.peek(); }
};

}  // namespace larkline::testing
