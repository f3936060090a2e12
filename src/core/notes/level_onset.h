#pragma once
// Where a note's sound begins, from the level of the samples: the detector voices a note a
// frame or three after the sound starts, and a scoop's start is where the sound starts.
//
// Pure function; any thread may call it.
//
//   if (auto t = levelOnset(samples, 0.0, kSampleRateHz, firstVoicedTime - 0.08, firstVoicedTime)) ...
//
// The level is read in 4 ms blocks from `from`. The note's level is that of the 32 ms from
// `to` (a frame may be voiced a little before the sound starts, so the search goes on through
// those 32 ms). The sound starts after the quietest block before `to`, at the first block
// whose level has risen halfway (in dB) from it to the note's level, or to 15 dB under the
// note's level after silence. Nothing when the note is less than `riseDb` above the quietest
// block (no attack, as in a smooth legato step) or the span lies outside the signal.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/export/note_segment.h"
#include "core/signal/signal_contract.h"

namespace larkline {

// The samples the frames were detected in, or their level only: a take of an hour cannot keep
// its samples, so it keeps the mean square of each short block of them instead.
struct NoteSignal {
  std::span<const float> samples;
  double startTime = 0;  // input time of samples[0] (or of the first block)
  double sampleRate = kSampleRateHz;
  // Used when `samples` is empty: the mean square of each block of `blockLength` samples.
  std::span<const float> blockMeanSquares;
  std::size_t blockLength = 0;
};

// Length of the signal in samples.
std::ptrdiff_t signalLength(const NoteSignal& signal);
// Mean square of samples [first, first + count), clipped to the signal; 0 when empty. From
// the blocks, each block counts by how much of it lies inside: exact on block boundaries.
double signalMeanSquare(const NoteSignal& signal, std::ptrdiff_t first, std::ptrdiff_t count);

std::optional<double> levelOnset(const NoteSignal& signal, double from, double to, double riseDb = 4.0);
std::optional<double> levelOnset(std::span<const float> signal, double signalStartTime, double sampleRate,
                                 double from, double to, double riseDb = 4.0);

// Moves the onset of each note with an attack in its level (within `maxLeadSeconds` before its
// start, and at least `minNoteSeconds` after the previous note's start) to where its sound
// starts; others keep theirs. A previous note that reached past the new onset ends there.
// A note after a break whose start still lies in silence (the detector voices a frame up to
// about 60 ms before the sound when its window reaches into it) moves on to where the sound
// comes within 30 dB of the note's level. Measured with bench/notes/note_errors: the onsets
// after a break of three sets of rendered melodies went from -12 / -12 / +4, -12 / -2 / +4 and
// -12 / 0 / +8 ms (quartiles) to +4 / +4 / +8, +4 / +8 / +8 and +4 / +4 / +8 ms, note F1 the
// same; synthetic sung notes, whose sound starts at once, begin on their first sample.
void moveOnsetsToLevelOnsets(std::vector<NoteSegment>& notes, const NoteSignal& signal,
                             double maxLeadSeconds = 0.08, double minNoteSeconds = 0.06);

}  // namespace larkline
