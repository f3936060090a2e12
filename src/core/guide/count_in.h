#pragma once
// The bar of clicks played before a guide: as many beats as the guide's bar has, at its tempo
// where playing starts.
//
// Pure function; any thread may call it.
//
//   const CountIn bar = countInAt(guide.meters, loopOn ? loop.start : 0);
//   // 3/4 at 90 per minute: 3 clicks, 0.667 s apart, 2 s in all
#include <span>

#include "core/guide/guide_meter.h"

namespace larkline {

struct CountIn {
  int beats = 4;
  double beatSeconds = 0.5;

  double seconds() const { return beats * beatSeconds; }
  friend bool operator==(const CountIn&, const CountIn&) = default;
};

// One bar of 4/4 at 120 per minute: what a guide without tempo or time signature gets.
inline constexpr CountIn kDefaultCountIn{};

// A count-in must be sung along with: its beats stay between 30 and 300 per minute and a bar
// holds at most 12 of them, whatever a file says.
inline constexpr double kSlowestBeatSeconds = 2.0;
inline constexpr double kFastestBeatSeconds = 0.2;
inline constexpr int kMostCountInBeats = 12;

// The count-in for playing from `guideSeconds` (the meter in force there; the default before
// the first change or without any).
CountIn countInAt(std::span<const GuideMeter> meters, double guideSeconds);

}  // namespace larkline
