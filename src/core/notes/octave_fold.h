#pragma once
// Takes single frames and short runs an octave off their neighbours back to the neighbours'
// octave before notes are found: a sampled choir, a breathy voice or a note's release often
// gives the detector a few frames at the octave (or the octave below) of the note being heard,
// which would otherwise cut the note, start a note of their own or hold back a change.
//
// Pure function; any thread may call it.
//
//   const std::vector<PitchFrame> folded = foldOctaveErrors(frames);
//
// A voiced frame whose pitch lies within `toleranceSemitones` of 12 semitones above or below
// the median of the voiced frames within `reachSeconds` around it (it included; at least
// `minNeighbours` of them, not counting it) is moved by that octave. A true leap of an octave
// keeps its frames: on each side of it the median is that side's own pitch, except at the
// frame or two where the window holds as many frames of each side.
#include <span>
#include <vector>

#include "core/values/pitch_frame.h"

namespace larkline {

struct OctaveFoldOptions {
  // Measured with bench/notes/note_errors: folding over +-100 ms raised the mean note F1 of
  // the shared melodies from 0.88 to 0.93 and of the clean clips of two sets of rendered
  // melodies from 0.86 to 0.88 and 0.85 to 0.85, the worst of them from 0.40 to 0.53 (a synth
  // voice); +-150 ms gave the same, +-60 ms too few neighbours to fold a run of three.
  double reachSeconds = 0.1;
  double toleranceSemitones = 1.0;
  int minNeighbours = 4;
};

std::vector<PitchFrame> foldOctaveErrors(std::span<const PitchFrame> frames,
                                         const OctaveFoldOptions& options = {});

}  // namespace larkline
