/*
 * Picks a segmenter and, for the accurate one, runs a chain of passes: the first cuts notes from
 * the pitch frames, and the later ones adjust that same list in place with the help of the signal.
 */
#include "core/notes/find_notes.h"

#include "core/export/note_segmentation.h"
#include "core/notes/accurate_segmentation.h"
#include "core/notes/legato_onset.h"
#include "core/notes/octave_fold.h"
#include "core/notes/reattack_split.h"

namespace larkline {

std::optional<NoteSegmenter> noteSegmenterFromText(std::string_view text) {
  if (text == "simple") return NoteSegmenter::Simple;
  if (text == "accurate") return NoteSegmenter::Accurate;
  return std::nullopt;
}

std::string_view noteSegmenterText(NoteSegmenter segmenter) {
  return segmenter == NoteSegmenter::Simple ? "simple" : "accurate";
}

std::vector<NoteSegment> findNotes(std::span<const PitchFrame> frames, const NoteSignal& signal,
                                   NoteSegmenter segmenter) {
  // This path works from the unfolded frames and ignores `signal`.
  if (segmenter == NoteSegmenter::Simple) return segmentNotes(frames);
  // Segmentation and the reattack split below share these folded frames, so both work on the same
  // pitches.
  const std::vector<PitchFrame> folded = foldOctaveErrors(frames);
  std::vector<NoteSegment> notes = segmentNotesAccurately(folded);
  correctLegatoOnsets(notes, signal);
  splitNotesAtReattacks(notes, folded, signal);
  moveOnsetsToLevelOnsets(notes, signal);
  return notes;
}

}  // namespace larkline
