#pragma once
// The pitch graph's coordinate mappings: real MIDI numbers to heights, input time to x, in
// CSS pixels with the keyboard strip at the left edge.
//
// Pure values and functions; any thread.
//
//   const GraphGeometry g{.width = 800, .height = 480, .lower = 36, .upper = 84,
//                         .seconds = 30, .anchorTime = 12.5};
//   g.pitchToY(60);   // 240: the middle of the range
//   g.timeToX(12.5);  // 800: the newest frame sits on the right edge
#include <optional>
#include <span>

#include "core/values/pitch_frame.h"

namespace larkline {

inline constexpr double kKeyboardWidth = 40;      // the strip occupies x = 0 .. 40
inline constexpr double kBlackKeyWidth = 24;      // 0.6 of the strip
inline constexpr double kCurrentMarkerInset = 6;  // the marker stays this far inside the right edge

struct GraphGeometry {
  double width = 0;       // w, CSS pixels
  double height = 0;      // h, CSS pixels
  double lower = 36;      // T, MIDI at the bottom edge
  double upper = 84;      // U, MIDI at the top edge
  double seconds = 30;    // X, seconds on the time axis
  double anchorTime = 0;  // R, input time at the right edge

  double span() const { return upper - lower; }
  double leftTime() const { return anchorTime - seconds; }
  double pitchToY(double midi) const { return height - (midi - lower) / span() * height; }
  double timeToX(double t) const {
    return kKeyboardWidth + (t - leftTime()) / seconds * (width - kKeyboardWidth);
  }
  // The input time under the plot position x (the inverse of timeToX).
  double timeAtX(double x) const {
    return leftTime() + (x - kKeyboardWidth) / (width - kKeyboardWidth) * seconds;
  }
  bool containsPitch(double midi) const { return midi >= lower && midi <= upper; }
};

// A coordinate for a crisp one-pixel line: the nearest whole pixel plus a half.
double crispLine(double coordinate);

// R: the newest frame's timestamp, or the display time when there are no frames.
double timeAnchor(std::span<const PitchFrame> frames, double displayTime);

// The newest voiced frame, however old; none when no frame is voiced.
std::optional<PitchFrame> newestVoicedFrame(std::span<const PitchFrame> frames);

// Whether a pointer at x pixels from the graph's left edge is on the keyboard strip (its
// border at 40 included).
constexpr bool isOnKeyboardStrip(double x) { return x <= kKeyboardWidth; }

// The pitch under a pointer at height y, the box measured from boxTop with boxHeight pixels.
double pointerPitch(double y, double boxTop, double boxHeight, double lower, double upper);
// Its whole-note form for the keyboard strip: an exact half rounds upwards.
int pointerKey(double y, double boxTop, double boxHeight, double lower, double upper);

}  // namespace larkline
