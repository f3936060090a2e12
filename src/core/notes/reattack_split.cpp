/*
 * Looks for dips and fast rises in a note's level and cuts the note at each one found.
 * splitNotesAtReattacks asks reattacksWithin for the cut times, then noteFromFrames reckons the
 * pitch of each part from the frames it covers. The level decides where to cut; the pitch frames
 * decide whether a part is kept, since a part without a usable frame is dropped. Notes without a
 * cut pass through unchanged.
 */
#include "core/notes/reattack_split.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

#include "core/notation/pitch_math.h"
#include "core/notes/upper_median.h"

namespace larkline {

namespace {

constexpr double kBlockSeconds = 0.008;
constexpr double kFloorDb = -120.0;

// Level in dB of each block of the signal between two times; block k starts at from + k * block.
std::vector<double> blockLevels(const NoteSignal& signal, double from, double to) {
  std::vector<double> levels;
  const auto block = static_cast<std::ptrdiff_t>(std::lround(kBlockSeconds * signal.sampleRate));
  for (double t = from; t < to; t += kBlockSeconds) {
    const auto first = static_cast<std::ptrdiff_t>(std::floor((t - signal.startTime) * signal.sampleRate));
    const double meanSquare = signalMeanSquare(signal, first, 2 * block);
    // Silence would give a logarithm of minus infinity; the floor keeps the later dB differences
    // finite.
    levels.push_back(meanSquare > 0 ? std::max(10.0 * std::log10(meanSquare), kFloorDb) : kFloorDb);
  }
  return levels;
}

// Swings of the level of at least `swingDb` down and back up per second over the blocks: an
// amplitude vibrato (tremolo) makes several a second, a held note none.
double swingsPerSecond(const std::vector<double>& level, double swingDb) {
  int swings = 0;
  double peak = level.empty() ? 0.0 : level.front();
  double trough = peak;
  // Alternates between two states: falling tracks the lowest level until it has come back up by
  // swingDb, then rising tracks the highest until it has dropped by swingDb. With a swing of 3 dB,
  // the levels -20, -24, -20 count as one swing.
  bool falling = true;
  for (const double l : level) {
    if (falling) {
      trough = std::min(trough, l);
      if (peak - trough >= swingDb && l - trough >= swingDb) {
        ++swings;
        falling = false;
        peak = l;
      }
    } else if (l > peak) {
      peak = l;
    } else if (peak - l >= swingDb) {
      falling = true;
      trough = l;
    }
  }
  const double seconds = static_cast<double>(level.size()) * kBlockSeconds;
  return seconds > 0 ? swings / seconds : 0.0;
}

// Times inside (start, end) where the sound is struck again.
std::vector<double> reattacksWithin(const NoteSignal& signal, double start, double end,
                                    const ReattackOptions& options) {
  std::vector<double> onsets;
  // Reading from before the note gives even an early dip a full look-back window.
  const double from = start - options.lookBackSeconds;
  const std::vector<double> level = blockLevels(signal, from, end);
  // Drops the look-back blocks, so that the tremolo test judges the note itself and not what came
  // before it. The min keeps the iterator in range when there are fewer blocks than that.
  const std::vector<double> inside(
      level.begin() +
          static_cast<std::ptrdiff_t>(std::min(
              level.size(), static_cast<std::size_t>(std::lround(options.lookBackSeconds / kBlockSeconds)))),
      level.end());
  if (swingsPerSecond(inside, options.tremoloSwingDb) >= options.tremoloSwingsPerSecond) return onsets;
  const auto lookBack = static_cast<std::size_t>(std::lround(options.lookBackSeconds / kBlockSeconds));
  // Durations become whole blocks here: 0.048 s is 6 blocks, and 0.15 s is 18.75, rounded to 19.
  const auto rise = static_cast<std::size_t>(std::lround(options.riseSeconds / kBlockSeconds));
  const auto recover = static_cast<std::size_t>(std::lround(options.recoverSeconds / kBlockSeconds));
  const auto minBlocks = static_cast<std::size_t>(std::lround(options.minNoteSeconds / kBlockSeconds));
  const auto settleBlocks = static_cast<std::size_t>(std::lround(options.attackSeconds / kBlockSeconds));
  // Starting beyond the look-back also keeps dip - lookBack from going below zero, as dip only
  // grows from here.
  std::size_t dip = lookBack + settleBlocks;
  while (dip + 1 < level.size()) {
    // The uneven comparisons pick the last block of a flat bottom: in -40, -40, -30 the second -40
    // is the valley.
    const bool isValley = level[dip] <= level[dip - 1] && level[dip] < level[dip + 1];
    const double before = *std::max_element(level.begin() + static_cast<std::ptrdiff_t>(dip - lookBack),
                                            level.begin() + static_cast<std::ptrdiff_t>(dip));
    if (!isValley || before - level[dip] < options.dipDb) {
      ++dip;
      continue;
    }
    const std::size_t last = std::min(level.size() - 1, dip + rise);
    std::optional<std::size_t> risen;
    for (std::size_t k = dip + 1; k <= last; ++k) {
      if (level[k] - level[dip] >= options.riseDb) {
        risen = k;
        break;
      }
    }
    // A new note comes back to about the level the old one had; a wobble in a fading release
    // rises a few dB and stays far under it.
    const std::size_t recoverLast = std::min(level.size() - 1, dip + recover);
    // The range starts at the dip itself and includes recoverLast, so it is never empty.
    const double regained = *std::max_element(level.begin() + static_cast<std::ptrdiff_t>(dip),
                                              level.begin() + static_cast<std::ptrdiff_t>(recoverLast) + 1);
    // With 20 dB below full scale before the dip and a best of -29 dB after it, the level is still
    // 9 dB short; a recoverDb of 6 rejects that as a re-attack.
    if (!risen || before - regained > options.recoverDb) {
      ++dip;
      continue;
    }
    // Halfway up the rise in dB.
    const double halfway = level[dip] + 0.5 * (level[*risen] - level[dip]);
    // From a dip of -40 dB to a risen block of -28 dB, halfway is -34 dB, and the first block at
    // or above that is the onset. The risen block itself is the latest choice.
    std::size_t onset = dip + 1;
    while (onset < *risen && level[onset] < halfway) ++onset;
    const double time = from + static_cast<double>(onset) * kBlockSeconds;
    // An onset too close to the end is dropped, and its sound stays with the part before it.
    if (end - time >= options.minNoteSeconds) onsets.push_back(time);
    // The onset is no later than the risen block, so this jump keeps the next onset more than
    // minBlocks blocks away from it.
    dip = *risen + minBlocks;
  }
  return onsets;
}

// Both ends are inclusive. Without a usable frame it returns before setting pitch or duration, and
// callers test pitchHz to leave such a part out.
NoteSegment noteFromFrames(std::span<const PitchFrame> frames, double start, double end) {
  std::vector<double> midi;
  double lastTime = start;
  for (const PitchFrame& frame : frames) {
    if (frame.timestamp < start || frame.timestamp > end) continue;
    if (!frame.voiced || !std::isfinite(frame.hz) || frame.hz <= 0) continue;
    midi.push_back(hzToMidi(frame.hz));
    lastTime = frame.timestamp;
  }
  NoteSegment note{.startTime = start, .endTime = std::max(end, lastTime)};
  if (midi.empty()) return note;
  // Integer division drops 2 of 7 frames and none of 1 or 2, so the list is never empty, as
  // upperMedian requires.
  const std::vector<double> settled(midi.begin() + static_cast<std::ptrdiff_t>(midi.size() / 3), midi.end());
  note.pitchMidiFloat = upperMedian(settled);
  note.pitchMidi = roundHalfUp(note.pitchMidiFloat);
  note.pitchHz = midiToHz(note.pitchMidiFloat);
  note.duration = note.endTime - note.startTime;
  return note;
}

}  // namespace

void splitNotesAtReattacks(std::vector<NoteSegment>& notes, std::span<const PitchFrame> frames,
                           const NoteSignal& signal, const ReattackOptions& options) {
  std::vector<NoteSegment> split;
  split.reserve(notes.size());
  for (const NoteSegment& note : notes) {
    const std::vector<double> onsets = reattacksWithin(signal, note.startTime, note.endTime, options);
    if (onsets.empty()) {
      split.push_back(note);
      continue;
    }
    double start = note.startTime;
    for (const double onset : onsets) {
      // The frame before the re-attack ends the earlier part.
      NoteSegment part = noteFromFrames(frames, start, onset - 1e-9);
      part.endTime = std::min(part.endTime, onset);
      part.duration = part.endTime - part.startTime;
      // Even when this part is dropped, start moves on to the onset, so its stretch of time
      // belongs to no note.
      if (part.pitchHz > 0) split.push_back(part);
      start = onset;
    }
    NoteSegment last = noteFromFrames(frames, start, note.endTime);
    if (last.pitchHz > 0) split.push_back(last);
  }
  notes = std::move(split);
}

}  // namespace larkline
