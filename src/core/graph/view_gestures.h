#pragma once
// The arithmetic of the graph's view gestures and its automatic follow: how far a wheel
// turn zooms, how a drag scrolls in whole semitones, how a pinch zooms, and the follow step.
// The results are applied by the caller through ViewWindow.
//
// Pure values and functions; any thread.
//
//   wheelZoomFactor(100);          // 1.1618: scrolling down zooms out
//   DragScroll drag;
//   drag.move(0.6);                // 0: nothing to scroll yet
//   drag.move(0.6);                // 1: scroll one semitone, 0.2 carried
#include <optional>
#include <span>

#include "core/values/pitch_frame.h"

namespace larkline {

// exp(deltaY x 0.0015): a notch of 100 px zooms by about 16 %.
double wheelZoomFactor(double deltaY);

// A one-pointer drag: distances in semitones accumulate and are scrolled in whole steps.
class DragScroll {
 public:
  // Adds a move of semitones; returns the whole semitones (truncated towards zero) to scroll
  // now, which leave the carry whether or not the window can move.
  int move(double semitones);
  void reset() { carry_ = 0; }
  double carry() const { return carry_; }

 private:
  double carry_ = 0;
};

// A pointer move of dy pixels over a box of boxHeight pixels, in semitones of the range.
double dragSemitones(double dy, double boxHeight, double lower, double upper);

// A two-pointer pinch: the ratio of the last distance to the new one.
class PinchZoom {
 public:
  void begin(double distance) { distance_ = distance; }
  void end() { distance_.reset(); }
  bool active() const { return distance_.has_value(); }
  std::optional<double> distance() const { return distance_; }
  // The zoom ratio for the pointers now distance apart, or none when no pinch is measured
  // (or its last distance is 1 px or less) or the pointers are closer than 1 px, which
  // leaves the measured distance as it was.
  std::optional<double> step(double distance);

 private:
  std::optional<double> distance_;
};

// One step of the automatic follow: the scroll (in semitones) that moves the range 5 % of
// the way to the median of the last 8 voiced pitches, or none inside the dead zone of
// max(1.5, a quarter of the span) or with fewer than 3 voiced frames.
std::optional<double> followShift(std::span<const PitchFrame> frames, double lower, double upper);

}  // namespace larkline
