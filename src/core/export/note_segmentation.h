#pragma once
// Cutting the pitch history into notes, for the MIDI export.
//
// Pure function; any thread may call it.
//
//   const std::vector<NoteSegment> notes = segmentNotes(history);   // default options
//   const std::vector<std::uint8_t> file = buildMidiFile(notes);
//
// A note is a run of voiced frames in which no two neighbouring frames are more than
// `splitSemitoneThreshold` semitones apart. Its pitch is the upper-middle median of the
// run's MIDI numbers; its times are the timestamps of the run's first and last frames.
#include <span>
#include <vector>

#include "core/export/note_segment.h"
#include "core/values/pitch_frame.h"

namespace larkline {

struct SegmentationOptions {
  // A step between neighbouring voiced frames larger than this (in semitones) starts a new
  // note; a step of exactly this size does not.
  double splitSemitoneThreshold = 0.8;
  // Runs whose first-to-last-frame span is shorter than this (seconds) are dropped. At one
  // frame per 16 ms a note needs at least 5 frames (64 ms) to reach the default 0.05 s.
  double minNoteDuration = 0.05;
};

// frames: the history in time order. Returns the notes in time order; never fails (an
// empty history, or one without a long enough run, gives no notes).
std::vector<NoteSegment> segmentNotes(std::span<const PitchFrame> frames,
                                      const SegmentationOptions& options = {});

}  // namespace larkline
