/*
 * Compares each usable frame with the median pitch of a time window around it and shifts it by an
 * octave when it sits about 12 semitones away. The window's two ends only move forward, which
 * relies on the frames being in time order.
 */
#include "core/notes/octave_fold.h"

#include <cmath>
#include <cstddef>

#include "core/notation/pitch_math.h"
#include "core/notes/upper_median.h"

namespace larkline {

namespace {

bool usable(const PitchFrame& frame) { return frame.voiced && std::isfinite(frame.hz) && frame.hz > 0; }

}  // namespace

std::vector<PitchFrame> foldOctaveErrors(std::span<const PitchFrame> frames,
                                         const OctaveFoldOptions& options) {
  // Medians are read from the untouched input, so one correction cannot influence the next.
  std::vector<PitchFrame> folded(frames.begin(), frames.end());
  const std::size_t n = frames.size();
  std::size_t lo = 0;
  std::size_t hi = 0;
  std::vector<double> around;
  for (std::size_t i = 0; i < n; ++i) {
    if (!usable(frames[i])) continue;
    const double t = frames[i].timestamp;
    while (lo < n && frames[lo].timestamp < t - options.reachSeconds) ++lo;
    while (hi < n && frames[hi].timestamp <= t + options.reachSeconds) ++hi;
    around.clear();
    for (std::size_t j = lo; j < hi; ++j) {
      if (usable(frames[j])) around.push_back(hzToMidi(frames[j].hz));
    }
    // The extra one is the frame itself, which is also in the list.
    if (around.size() < static_cast<std::size_t>(options.minNeighbours) + 1) continue;
    const double offset = hzToMidi(frames[i].hz) - upperMedian(around);
    for (const double octave : {12.0, -12.0}) {
      if (std::fabs(offset - octave) <= options.toleranceSemitones) {
        // At 880 Hz among 440 Hz neighbours the offset is 12, and the factor exp2(-1) gives 440
        // Hz.
        folded[i].hz = frames[i].hz * std::exp2(-octave / 12.0);
        break;
      }
    }
  }
  return folded;
}

}  // namespace larkline
