/*
 * Turns zoom, scroll and slider requests into limited writes to the pitch bounds and the time
 * span. Zooming and scrolling compute a range from the current bounds, shift it inside the limits
 * and pass it to setRange, which enforces the minimum span. The slider methods write the bounds
 * themselves, because the bound being moved must win over the other. Between the two writes the
 * cells hold one new and one old bound.
 */
#include "core/timeline/view_window.h"

#include <algorithm>

#include "core/state/app_state.h"
#include "core/timeline/timeline_constants.h"

namespace larkline {

using timeline::minPitchSpan;
using timeline::minZoomSpan;
using timeline::rangeMaxMidi;
using timeline::rangeMinMidi;

namespace {

struct PitchRange {
  double lower;
  double upper;
};

// Shifts a range back inside [rangeMinMidi, rangeMaxMidi] without changing its span; the
// upper limit wins when the span is wider than the whole range.
PitchRange keepInside(PitchRange range) {
  if (range.lower < rangeMinMidi) {
    const double raise = rangeMinMidi - range.lower;
    range = {range.lower + raise, range.upper + raise};
  }
  // Spans here are at most 66, so a range raised to the lower limit does not need lowering as
  // well.
  if (range.upper > rangeMaxMidi) {
    const double lowerBy = range.upper - rangeMaxMidi;
    range = {range.lower - lowerBy, range.upper - lowerBy};
  }
  return range;
}

}  // namespace

void ViewWindow::setRange(double lo, double hi) {
  // The upper bound is limited before the span is made, so that an upper bound above the
  // range cannot squeeze the span below the minimum (setRange(94, 100) gives 92..96).
  const double upperLimit = std::min(hi, rangeMaxMidi);
  // setRange(60, 61) gives 57..61; setRange(30, 31) cannot go lower, so the next line raises the
  // upper bound to give 30..34.
  const double lower = std::max(rangeMinMidi, std::min(lo, upperLimit - minPitchSpan));
  const double upper = std::min(rangeMaxMidi, std::max(upperLimit, lower + minPitchSpan));
  state_.viewLowerMidi.set(lower);
  state_.viewUpperMidi.set(upper);
}

void ViewWindow::showFullRange() { setRange(rangeMinMidi, rangeMaxMidi); }

void ViewWindow::zoomPitch(double factor, double anchor) {
  const double lower = state_.viewLowerMidi.peek();
  const double upper = state_.viewUpperMidi.peek();
  const double span = upper - lower;
  const double target = std::clamp(span * factor, minZoomSpan, rangeMaxMidi - rangeMinMidi);
  // The division relies on the stored bounds differing. For 48..72, factor 0.5 and anchor 66, the
  // target is 12 and newLower is 66 - 18 * 12 / 24 = 57, so 66 stays three quarters of the way up
  // 57..69.
  const double newLower = anchor - (anchor - lower) * target / span;
  const PitchRange range = keepInside({newLower, newLower + target});
  setRange(range.lower, range.upper);
}

void ViewWindow::scrollPitch(double shift) {
  // Scrolling 50..94 by 5 gives 55..99, which keepInside moves back to 52..96; clamping the bounds
  // singly would shrink the span.
  const PitchRange range =
      keepInside({state_.viewLowerMidi.peek() + shift, state_.viewUpperMidi.peek() + shift});
  setRange(range.lower, range.upper);
}

void ViewWindow::moveLowerBound(double to) {
  // Stopping at 92 leaves room for the minimum span above, so pushing the upper bound always
  // suffices.
  const double lower = std::clamp(to, rangeMinMidi, rangeMaxMidi - minPitchSpan);
  double upper = state_.viewUpperMidi.peek();
  if (lower >= upper - minPitchSpan) upper = std::min(rangeMaxMidi, lower + minPitchSpan);
  state_.viewLowerMidi.set(lower);
  state_.viewUpperMidi.set(upper);
}

void ViewWindow::moveUpperBound(double to) {
  const double upper = std::clamp(to, rangeMinMidi + minPitchSpan, rangeMaxMidi);
  double lower = state_.viewLowerMidi.peek();
  // Moving the upper bound to 50 with the lower at 48 pushes the lower to 46.
  if (upper <= lower + minPitchSpan) lower = std::max(rangeMinMidi, upper - minPitchSpan);
  state_.viewUpperMidi.set(upper);
  state_.viewLowerMidi.set(lower);
}

// The limited value is what gets stored, so zooming 20 s by 2 gives 30, and then by 0.5 gives 15,
// not 20.
void ViewWindow::zoomTime(double factor) { setHistorySeconds(state_.historySeconds.peek() * factor); }

void ViewWindow::setHistorySeconds(double seconds) {
  state_.historySeconds.set(std::clamp(seconds, timeline::minHistorySeconds, timeline::maxHistorySeconds));
}

}  // namespace larkline
