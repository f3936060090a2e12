#pragma once
// The per-note report: each note's measures, the CSV file and the one-line summary.
//
// Pure functions; any thread may call them.
//
//   const auto rows = measureNotes(frames, segmentNotes(frames));
//   const std::string csv = buildNotesCsv(rows);
//   const NotesSummary summary = summarizeNotes(rows);
//
// The CSV's header is
//   onset_s,offset_s,midi,name,cents,scoop_cents,scoop_ms,drift_cents_per_s,vibrato_hz,
//   vibrato_cents,vibrato_regularity,stability_cents
// then one line per note: times with 3 decimals, the MIDI number and its English name ("C#4"),
// cents, scoop, drift, vibrato extent and stability with 1 decimal, scoop duration with 0,
// vibrato rate and regularity with 2; a measure the note does not have is an empty field.
// Decimals are those of appendFixed (dot, ties away from zero); lines end with "\n".
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/export/note_segment.h"
#include "core/notes/level_onset.h"
#include "core/notes/note_measures.h"
#include "core/values/pitch_frame.h"

namespace larkline {

struct NoteReportRow {
  double onset = 0;   // seconds
  double offset = 0;  // seconds
  int midi = 0;       // the measured note, or the segment's when there are no measures
  std::optional<NoteMeasures> measures;
};

// frames: in time order; notes: in time order, with times of frames in `frames`. With the
// signal, each scoop starts at the note's onset found in its level.
std::vector<NoteReportRow> measureNotes(std::span<const PitchFrame> frames,
                                        std::span<const NoteSegment> notes,
                                        const NoteMeasureOptions& options = {},
                                        std::optional<NoteSignal> signal = std::nullopt);

std::string buildNotesCsv(std::span<const NoteReportRow> rows);

struct NotesSummary {
  std::size_t notes = 0;      // rows with measures
  double medianAbsCents = 0;  // 0 without notes
  double shareWithin10 = 0;   // 0..1 of the notes with |cents| <= 10
  double shareWithin25 = 0;   // 0..1 of the notes with |cents| <= 25
};

NotesSummary summarizeNotes(std::span<const NoteReportRow> rows);

// "12 notes, median |cents| 7.5, within 10 cents 66.7%, within 25 cents 100.0%"
std::string describeSummary(const NotesSummary& summary);

}  // namespace larkline
