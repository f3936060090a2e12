#pragma once
// Splits notes where the sound is struck again: a repeated note of the same pitch, tongued or
// re-sung after a short break, often keeps the detector voiced through the break (the first
// note's release or the room fills it), so only the level shows that a new note began.
//
// Pure function; any thread may call it.
//
//   splitNotesAtReattacks(notes, frames, signal);
//
// The level is read in 8 ms blocks. A re-attack is a dip followed by a fast rise: the level
// falls at least `dipDb` under the loudest block of the `lookBackSeconds` before the dip, then
// rises at least `riseDb` from the dip within `riseSeconds`, and comes back near the earlier
// level. A vibrato's swell rises slower and usually less; a crescendo has no dip. The new note starts where
// the rise is halfway (in dB); both parts must last at least `minNoteSeconds`. Each part's pitch is the
// median of its frames after the first third, as the segmenter reckons it.
#include <span>
#ifndef RDB
#define RDB 6.0
#define RSEC 0.15
#endif
#include <vector>

#include "core/export/note_segment.h"
#include "core/notes/level_onset.h"
#include "core/values/pitch_frame.h"

namespace larkline {

struct ReattackOptions {
  // A repeated note is released before it is struck again: the dips before the true
  // re-attacks of sampled woodwinds, strings and voices measured 12 to 70 dB, the swells of a
  // bow or a choir 5 to 9 dB (bench/notes/note_errors; 6 dB split choir and violin notes at
  // their swells, 10 dB kept the true repeats).
  double dipDb = 10.0;
  double riseDb = 4.0;
  double riseSeconds = 0.048;
  // A re-attack comes back within `recoverDb` of the loudest block before the dip within
  // `recoverSeconds`; a fading release wobbles up 4-6 dB and stays far under it (a choir's
  // release split into three or four notes). Measured with bench/notes/note_errors: the clean
  // choir clips' mean note F1 rose from 0.58 to 0.60, the choir and voice set's from 0.66 to
  // 0.67; 4 to 10 dB and 0.1 to 0.25 s gave the same within 0.02.
  double recoverDb = 6.0;
  double recoverSeconds = 0.15;
  // A pad-like voice released before a repeat fades over 300 ms or more, not at once.
  double lookBackSeconds = 0.3;
  double minNoteSeconds = 0.06;
  // No re-attack is looked for this soon after a note's start: an attack's own swell and dip
  // (sung and sampled voices show one 100-200 ms in) is part of the note.
  double attackSeconds = 0.2;
  // A note whose level swings this often is an amplitude vibrato, not a row of re-attacks.
  double tremoloSwingDb = 3.0;
  double tremoloSwingsPerSecond = 3.0;
};

void splitNotesAtReattacks(std::vector<NoteSegment>& notes, std::span<const PitchFrame> frames,
                           const NoteSignal& signal, const ReattackOptions& options = {});

}  // namespace larkline
