#pragma once
// The glide at the start of a note (a scoop) or, read backwards, at its end (a release).
//
// Pure function; any thread may call it.
//
//   const Glide scoop = leadingGlide(times, deviations);   // deviations from the stable pitch
//   if (scoop.found) ... scoop.cents, scoop.seconds, scoop.frames
//
// The curve starts far from the stable pitch and reaches it: the glide runs from the first
// frame to the first frame within `arrivalCents` of the stable pitch (or past it). It counts
// when it covers at least `minCents` and lasts at least `minSeconds`; a shorter or smaller
// excursion, such as the first quarter cycle of a vibrato, does not.
#include <cstddef>
#include <span>

namespace larkline {

struct GlideOptions {
  double minCents = 60.0;
  double minSeconds = 0.070;
  double arrivalCents = 15.0;
  // Half of a frame: the first frame stands for the time since half a frame before it.
  double leadSeconds = 0.008;
};

struct Glide {
  bool found = false;
  double cents = 0;        // first frame minus stable pitch: negative when rising into the note
  double seconds = 0;      // from the start of the first frame to the arrival
  std::size_t frames = 0;  // frames before the arrival (those that belong to the glide)
};

// times: increasing (or decreasing, for a release read backwards: durations use |dt|);
// deviations: cents from the stable pitch, same length.
Glide leadingGlide(std::span<const double> times, std::span<const double> deviations,
                   const GlideOptions& options = {});

}  // namespace larkline
