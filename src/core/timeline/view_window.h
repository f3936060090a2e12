#pragma once
// The operations on what the graph shows: the pitch range (AppState::viewLowerMidi,
// viewUpperMidi) and the time span (AppState::historySeconds), kept within their limits.
//
// Interface thread only. The state must outlive the window.
//
//   ViewWindow view(state);
//   view.zoomPitch(0.5, 60);   // halve the span around MIDI 60, which keeps its height
//   view.scrollPitch(-3);      // three semitones down, stopping at the range's end
//   view.moveLowerBound(82);   // with the upper bound at 84: 82..86, as the sliders couple
//
// Limits: 30 <= lower, upper <= 96, upper - lower >= 4; 1 <= historySeconds <= 30.
// Bounds may be fractional. This is the only writer of those three cells.

namespace larkline {

class AppState;

class ViewWindow {
 public:
  explicit ViewWindow(AppState& state) : state_(state) {}

  // Stores the range after clamping: a span below 4 is widened downwards from hi, and only
  // where that would pass below 30 upwards from 30. Stores the lower bound, then the upper.
  void setRange(double lo, double hi);
  void showFullRange();
  // Scales the span by factor (> 0) around anchor, which keeps its relative height;
  // the aimed span is limited to 2..66, then setRange makes it at least 4.
  void zoomPitch(double factor, double anchor);
  // Moves the range by shift semitones, keeping its span; it stops at either end.
  void scrollPitch(double shift);
  // The range sliders: one bound moves to `to` (kept within 30..92 for the lower, 34..96 for
  // the upper), and pushes the other along when they would come closer than 4, never past
  // 30 or 96. Stores the moved bound first, then the other.
  void moveLowerBound(double to);
  void moveUpperBound(double to);
  // Scales the time span by factor (> 0), limited to 1..30 s.
  void zoomTime(double factor);
  // Sets the time span, limited to 1..30 s.
  void setHistorySeconds(double seconds);

 private:
  AppState& state_;
};

}  // namespace larkline
