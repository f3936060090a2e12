/*
 * Each change copies the current press list, edits the copy and publishes it as a new list. Start
 * and end times come from the history's display clock, while removal runs on timers measured in
 * wall time. Each addPress starts one timer, whose callback ends in removePress, and the
 * destructor cancels those still waiting.
 */
#include "core/timeline/reference_presses.h"

#include <algorithm>
#include <vector>

#include "core/state/app_state.h"
#include "core/timeline/frame_history.h"
#include "core/timeline/timeline_constants.h"

namespace larkline {

ReferencePresses::~ReferencePresses() {
  // The callbacks capture this, so a timer left running would reach into a destroyed object.
  for (const auto& [removal, timer] : pendingRemovals_) timers_.cancelTimer(timer);
}

int ReferencePresses::addPress(double midi, double duration) {
  const double now = history_.displayTime();
  std::vector<ReferencePress> next = *state_.presses.peek();
  const auto active = std::ranges::find_if(
      next, [&](const ReferencePress& press) { return press.midi == midi && press.isActiveAt(now); });

  int id = 0;
  if (active != next.end()) {
    id = active->id;
    const double newEnd = now + duration;
    // Extending never shortens: a press from 10 to 70 stays as it is when a call at 12 asks for 5
    // s, and nothing is published.
    if (newEnd > active->startTime + active->duration) {
      active->duration = newEnd - active->startTime;
      state_.presses.set(makeSharedList(std::move(next)));
    }
  } else {
    id = nextId_++;
    next.push_back({id, midi, now, duration});
    state_.presses.set(makeSharedList(std::move(next)));
  }

  // Removals wait for the widest graph to scroll the press out of sight.
  const double delayMs = (duration + timeline::maxHistorySeconds) * 1000.0;
  // The callback must know its map key before startTimer has returned a TimerId, hence a separate
  // counter.
  const std::uint64_t removal = nextRemoval_++;
  pendingRemovals_.emplace(removal, timers_.startTimer(delayMs, [this, id, removal] {
    pendingRemovals_.erase(removal);
    removePress(id);
  }));
  return id;
}

void ReferencePresses::endPress(int id) {
  const double now = history_.displayTime();
  std::vector<ReferencePress> next = *state_.presses.peek();
  const auto press = std::ranges::find(next, id, &ReferencePress::id);
  if (press == next.end()) return;
  // The lower limit also covers a display clock that was reset to 0 after the press began, where
  // the difference is negative.
  const double duration = std::max(timeline::minPressDuration, now - press->startTime);
  if (duration == press->duration) return;
  press->duration = duration;
  state_.presses.set(makeSharedList(std::move(next)));
}

void ReferencePresses::removePress(int id) {
  const SharedList<ReferencePress> current = state_.presses.peek();
  // An extended press has several timers, so the later ones find it gone. Returning here also
  // keeps size() - 1 from wrapping on an empty list.
  if (std::ranges::find(*current, id, &ReferencePress::id) == current->end()) return;
  std::vector<ReferencePress> next;
  next.reserve(current->size() - 1);
  std::ranges::copy_if(*current, std::back_inserter(next),
                       [id](const ReferencePress& press) { return press.id != id; });
  state_.presses.set(makeSharedList(std::move(next)));
}

}  // namespace larkline
