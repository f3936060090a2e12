#include "core/notes/accurate_segmentation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/notation/pitch_math.h"
#include "core/notes/upper_median.h"

namespace larkline {

namespace {

struct Point {
  double time;
  double midi;
};

// Whether the raw pitch of run[first, end) stays within heldSemitones for minNoteSeconds.
bool holdsPitch(const std::vector<Point>& run, std::size_t first, std::size_t end,
                const AccurateSegmentationOptions& options) {
  for (std::size_t a = first; a < end; ++a) {
    double low = run[a].midi;
    double high = run[a].midi;
    for (std::size_t b = a; b < end; ++b) {
      low = std::min(low, run[b].midi);
      high = std::max(high, run[b].midi);
      if (high - low > options.heldSemitones) break;
      if (run[b].time - run[a].time >= options.minNoteSeconds) return true;
    }
  }
  return false;
}

// Whether run[first, end), cut off before a change to `target`, is a scoop into it: at least a
// note's length, holding no pitch, its frames approaching the target for at least
// minScoopSeconds up to its end, and what comes before that approach too short to be a note
// (frames centred just before the onset already hear the scoop's first pitch, so its track can
// begin with two or three level frames).
bool scoopsInto(const std::vector<Point>& run, std::size_t first, std::size_t end, double target,
                const AccurateSegmentationOptions& options) {
  if (run[end - 1].time - run[first].time < options.minNoteSeconds) return false;
  if (holdsPitch(run, first, end, options)) return false;
  const double towards = target > run[end - 1].midi ? 1.0 : -1.0;
  std::size_t glide = end - 1;
  while (glide > first &&
         towards * (run[glide].midi - run[glide - 1].midi) > -options.glideToleranceSemitones)
    --glide;
  return run[end - 1].time - run[glide].time >= options.minScoopSeconds &&
         run[glide].time - run[first].time < options.minNoteSeconds;
}

// Cuts one joined voiced run into notes.
void segmentRun(const std::vector<Point>& run, const AccurateSegmentationOptions& options,
                std::vector<NoteSegment>& notes) {
  const std::size_t n = run.size();
  // A running mean over about one vibrato cycle leaves little of a 5-7 Hz vibrato.
  std::vector<double> smooth(n);
  const auto half = static_cast<std::size_t>(std::max(options.smoothFrames, 1) / 2);
  for (std::size_t i = 0; i < n; ++i) {
    // Symmetric near the ends of the run too, so that a scoop keeps its slope.
    const std::size_t reach = std::min({half, i, n - 1 - i});
    const std::size_t lo = i - reach;
    const std::size_t hi = i + reach + 1;
    double sum = 0;
    for (std::size_t j = lo; j < hi; ++j) sum += run[j].midi;
    smooth[i] = sum / static_cast<double>(hi - lo);
  }
  // Steady frames: the smoothed pitch moves slowly around them (not a step or a scoop).
  std::vector<bool> steady(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t lo = i >= 2 ? i - 2 : 0;
    const std::size_t hi = std::min(n - 1, i + 2);
    steady[i] = hi > lo && std::fabs(smooth[hi] - smooth[lo]) / static_cast<double>(hi - lo) <
                               options.steadySemitonesPerFrame;
  }

  // A note's mean starts where the pitch holds still for a few frames in a row: one or two
  // level frames at the bottom of a scoop do not start it.
  std::vector<bool> settles(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t still = 0;
    while (i + still < n && steady[i + still] && still < static_cast<std::size_t>(options.settleFrames))
      ++still;
    settles[i] = still >= static_cast<std::size_t>(options.settleFrames) || (still > 0 && i + still == n);
  }

  const auto emit = [&](std::size_t first, std::size_t end) {
    if (end <= first) return;
    const double start = run[first].time - options.onsetLeadSeconds;
    const double stop = run[end - 1].time;
    if (stop - run[first].time < options.minNoteSeconds) return;
    std::vector<double> settled;
    for (std::size_t i = first + (end - first) / 3; i < end; ++i) settled.push_back(run[i].midi);
    const double pitch = upperMedian(settled);
    notes.push_back(NoteSegment{.startTime = start,
                                .endTime = stop,
                                .pitchMidi = roundHalfUp(pitch),
                                .pitchMidiFloat = pitch,
                                .pitchHz = midiToHz(pitch),
                                .duration = stop - start});
  };

  // A note can only end once it has lasted a smoothing window from its first steady frame (its
  // mean has settled through a vibrato cycle) with minSteadyFrames steady frames (a wild
  // first frame or two before a scoop is not a note), and only for a steady pitch (not a scoop or a step
  // still under way) away from its mean for holdFrames frames in a row.
  std::size_t first = 0;
  double sum = 0;
  int count = 0;
  int steadyCount = 0;
  int away = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double reference = count > 0 ? sum / count : smooth[i];
    const bool isAway = std::fabs(smooth[i] - reference) > options.changeSemitones;
    if (count >= options.smoothFrames && steadyCount >= options.minSteadyFrames && isAway && steady[i]) {
      if (++away >= options.holdFrames) {
        // The change happened where the raw pitch crossed halfway from the old note to the
        // new one, searched back from the first steady frame of the new note.
        const std::size_t settled = i + 1 - static_cast<std::size_t>(away);
        const double target = 0.5 * (reference + smooth[i]);
        const double direction = smooth[i] > reference ? 1.0 : -1.0;
        std::size_t next = settled;
        while (next > first + 1 && direction * (run[next - 1].midi - target) > 0) --next;
        // A glide into the new note from a pitch it never held is the new note's scoop, not a
        // note of its own.
        if (!scoopsInto(run, first, next, smooth[i], options)) {
          emit(first, next);
          first = next;
        }
        sum = 0;
        count = 0;
        steadyCount = 0;
        for (std::size_t j = next; j <= i; ++j) {
          if (count > 0 || settles[j]) {
            sum += smooth[j];
            ++count;
            steadyCount += steady[j] ? 1 : 0;
          }
        }
        away = 0;
      }
      continue;
    }
    away = 0;
    // The mean starts at the note's first steady frame: a scoop into the note is left out.
    if (count > 0 || settles[i]) {
      sum += smooth[i];
      ++count;
      steadyCount += steady[i] ? 1 : 0;
    }
  }
  emit(first, n);
}

}  // namespace

std::vector<NoteSegment> segmentNotesAccurately(std::span<const PitchFrame> frames,
                                                const AccurateSegmentationOptions& options) {
  std::vector<NoteSegment> notes;
  std::vector<Point> run;
  for (const PitchFrame& frame : frames) {
    if (!frame.voiced || !std::isfinite(frame.hz) || frame.hz <= 0) continue;
    if (!run.empty() && frame.timestamp - run.back().time > options.maxGapSeconds + 1e-9) {
      segmentRun(run, options, notes);
      run.clear();
    }
    run.push_back({frame.timestamp, hzToMidi(frame.hz)});
  }
  if (!run.empty()) segmentRun(run, options, notes);
  return notes;
}

}  // namespace larkline
