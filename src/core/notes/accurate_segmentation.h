#pragma once
// Note segmentation that follows sung and played notes through vibrato, glides and short
// voicing drop-outs, for the MIDI export and the notes report.
//
// Pure function; any thread may call it.
//
//   const std::vector<NoteSegment> notes = segmentNotesAccurately(frames);
//
// Voiced runs are joined across drop-outs of up to `maxGapSeconds`. Inside a run the pitch is
// smoothed by a running median over `smoothFrames` frames, and a note ends where the smoothed
// pitch stays more than `changeSemitones` away from the note's mean for `holdFrames` frames in
// a row; the next note starts at the first of those frames. Vibrato swings around the mean and
// a glide inside a note ends on it, so neither splits the note. Notes shorter than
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
  // A note's first frame comes 0 to 16 ms after the change on the frame grid (measured on
  // synthetic legato steps through the engine: every change showed in the first frame centred
  // after it); the onset is put half a frame before the first frame.
  double onsetLeadSeconds = 0.008;
};

std::vector<NoteSegment> segmentNotesAccurately(std::span<const PitchFrame> frames,
                                                const AccurateSegmentationOptions& options = {});

}  // namespace larkline
