#pragma once
// One note found by segmentNotes; written by buildMidiFile.

namespace larkline {

struct NoteSegment {
  double startTime = 0;       // seconds (input clock): timestamp of the run's first frame
  double endTime = 0;         // seconds: timestamp of the run's last frame
  int pitchMidi = 0;          // pitchMidiFloat rounded to the nearest integer, halves upwards
  double pitchMidiFloat = 0;  // median of the run's MIDI numbers (upper middle for even counts)
  double pitchHz = 0;         // midiToHz(pitchMidiFloat)
  double duration = 0;        // seconds: endTime - startTime

  friend bool operator==(const NoteSegment&, const NoteSegment&) = default;
};

}  // namespace larkline
