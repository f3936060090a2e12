#pragma once
// Which rule finds the notes of a take or a file (the MIDI and notes exports, the window's
// note bars, the guide's notes).

namespace larkline {

// Simple: the export's rule (any unvoiced frame ends a note, a step over 0.8 semitone splits).
// Accurate: notes followed through vibrato and glides, split at re-attacks, onsets at the attack.
enum class NoteSegmenter { Simple, Accurate };

}  // namespace larkline
