#pragma once
// Note segmentation that follows sung and played notes through vibrato, glides and short
// voicing drop-outs, for the MIDI export and the notes report.
//
// Pure function; any thread may call it.
//
//   const std::vector<NoteSegment> notes = segmentNotesAccurately(frames);
//
// Voiced runs are joined across drop-outs of up to `maxGapSeconds`. Inside a run the pitch is
// smoothed by a running mean over `smoothFrames` frames, and a note ends where the smoothed
// pitch stays more than `changeSemitones` away from the note's mean for `holdFrames` frames in
// a row; the next note starts at the first of those frames. Vibrato swings around the mean and
// a glide inside a note ends on it, so neither splits the note. Nor does a scoop whose first
// frames sit at its starting pitch long enough to start a mean: frames before a change that
// never held a pitch for `minNoteSeconds` (within `heldSemitones`) and approach the new pitch
// for at least `minScoopSeconds` up to the change belong to the new note. Notes shorter than
// `minNoteSeconds` are dropped. A note's pitch is the median of its frames after the first
// third (attacks settle late).
#include <span>
#include <vector>

#include "core/export/note_segment.h"
#include "core/values/pitch_frame.h"

namespace larkline {

struct AccurateSegmentationOptions {
  double maxGapSeconds = 0.05;
  int smoothFrames = 9;  // 144 ms: about one cycle of a 7 Hz vibrato
  double steadySemitonesPerFrame = 0.08;
  int minSteadyFrames = 6;
  int settleFrames = 3;  // steady frames in a row that start a note's mean
  double changeSemitones = 0.6;
  int holdFrames = 3;
  double minNoteSeconds = 0.06;
  // A scoop is a glide of 70 ms or more; read a little low, as GlideOptions::minSeconds is. Its
  // frames may step back by up to glideToleranceSemitones (the refined pitch's wobble). A held
  // pitch stays within heldSemitones: a glide of 150 cents over 200 ms moves 12 cents a frame,
  // so 10 cents take in at most one of its frames, while clean sustained notes wobble by a few.
  // (Synthetic scoops of 80-200 cents over 100-200 ms starting on 1-3 level frames, 48 in all:
  // 10 were split without this rule, 6 with 20 cents, none with 10.)
  double heldSemitones = 0.1;
  double glideToleranceSemitones = 0.05;
  double minScoopSeconds = 0.065;
  // A note's first frame comes 0 to 16 ms after the change on the frame grid (measured on
  // synthetic legato steps through the engine: every change showed in the first frame centred
  // after it); the onset is put half a frame before the first frame.
  double onsetLeadSeconds = 0.008;
};

std::vector<NoteSegment> segmentNotesAccurately(std::span<const PitchFrame> frames,
                                                const AccurateSegmentationOptions& options = {});

}  // namespace larkline
