#pragma once
// A reference note sounded from the keyboard strip, placed on the input-time axis.

namespace larkline {

struct ReferencePress {
  int id = 0;            // from 1, never reused while the program runs
  double midi = 0;       // the note that sounds (the strip passes whole notes)
  double startTime = 0;  // seconds of input time (the display clock when pressed)
  double duration = 0;   // seconds; the press ends at startTime + duration

  // Active at input time t while it has not yet ended.
  bool isActiveAt(double t) const { return startTime + duration > t; }

  friend bool operator==(const ReferencePress&, const ReferencePress&) = default;
};

}  // namespace larkline
