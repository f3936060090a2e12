#pragma once
// Moves the onsets of legato notes earlier by the lag of the pitch track behind the sound.
//
// Pure function; any thread may call it.
//
//   correctLegatoOnsets(notes, signal);   // after the segmenter, before re-attacks are split
//
// Where one note follows another without a break, the segmenter puts the change where the
// pitch track has crossed halfway to the new note. The track crosses when the new note's
// sound outweighs the old one's, and that comes after the new note began: the new note's
// attack has to build up while the old one still rings, and the detector's confidence dips
// through the mixture. That lag is measured on note changes whose true onsets are known (see
// `lagSeconds`); a note after a break keeps its onset, which the level of the sound gives.
//
// When the samples are at hand (not the level blocks of a live take), the onset is read from
// the new note's own partials instead (core/notes/band_onset.h): where their energy has risen
// a third of the way (BandOnsetOptions::riseShare), searched `searchSeconds` back from the
// track's change. Read so, with no further shift, the legato onsets of the same clips lie
// -8 / -2 / +12 ms (quartiles) from the true ones, those of a second set of rendered melodies
// -4 / +4 / +14 ms, of a choir- and voice-only set -12 / 0 / +16 ms and of the shared melodies
// -6 / +2 / +26 ms, choir and slowly swelling voices included. The constant is what
// is left when the partials show no rise of 6 dB (an octave up: its partials are the old
// note's).
// A corrected onset never comes sooner than `minPreviousSeconds` after the previous note's
// start; the previous note ends where the next now begins.
#include <vector>

#include "core/export/note_segment.h"
#include "core/notes/level_onset.h"

namespace larkline {

struct LegatoOnsetOptions {
  // The lag at which the median onset error of legato changes is nil, measured with
  // bench/notes/note_errors on sampled voices, choir, woodwinds, brass and strings (clean, with
  // reverb, with reverb and noise: 218 changes) and on the shared melodies (22 changes): with
  // no correction the changes came 30 to 50 ms late, their middle half spanning 60 ms; at
  // 50 ms the error's quartiles are -22 and +26 ms. Quick attacks (clarinet, trumpet) then come
  // 10 to 25 ms early, slow ones (choir) still late.
  double lagSeconds = 0.05;
  // A note counts as legato when it starts within this of the previous note's end.
  double maxGapSeconds = 0.04;
  // A note of another pitch after a voicing gap up to this long is looked for in its partials
  // too (without the constant when they show nothing): a slow choir's old note can hold the
  // track through its release until its frames go unvoiced, the new note voiced only after
  // the gap, 200-300 ms after it began. Measured with bench/notes/note_errors: the clean choir
  // clips' mean note F1 rose from 0.56 to 0.58, no set's mean fell; 0.07 to 0.15 s the same.
  double maxBandGapSeconds = 0.1;
  double minPreviousSeconds = 0.06;
  // How far before the pitch track's change the new note's partials are looked for.
  double searchSeconds = 0.3;
};

void correctLegatoOnsets(std::vector<NoteSegment>& notes, const NoteSignal& signal,
                         const LegatoOnsetOptions& options = {});

}  // namespace larkline
