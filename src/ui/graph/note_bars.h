#pragma once
// The notes of a finished take on the pitch graph: a thin bar per note at its sung pitch,
// coloured by how far that lies from the nearest equal-tempered note, and the readout text
// of the note under the pointer.
//
// Interface thread only (drawing); the other functions are pure.
//
//   drawNoteBars(painter, geometry, notes);   // under the voice line
//   if (const auto i = noteAt(notes, time)) text = noteHoverText(notes[*i], naming, language);
#include <QColor>
#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "core/graph/graph_geometry.h"
#include "core/notes/notes_report.h"
#include "core/values/language.h"
#include "core/values/naming_system.h"
#include "ui/graph/graph_painter.h"

namespace larkline {

// The MIDI pitch a note's bar is drawn at: its note plus its cents, or its note without measures.
double noteBarPitch(const NoteReportRow& note);
// Within ±10 cents, within ±25, beyond; a note without measures in the grid's colour.
QColor noteBarColor(const NoteReportRow& note);

// Notes in time order; those outside the geometry's time span or pitch range are skipped.
// Draws within the clip the caller set.
void drawNoteBars(GraphPainter& painter, const GraphGeometry& geometry, std::span<const NoteReportRow> notes);

// The note (in time order) sounding at `time`, onset and offset included.
std::optional<std::size_t> noteAt(std::span<const NoteReportRow> notes, double time);

// "A3 +5¢ · scoop 80¢ 90ms · vibrato 5.8Hz ±42¢ · drift +2.1¢/s · spread 4.3¢": only the
// measures the note has; just the name without measures.
std::string noteHoverText(const NoteReportRow& note, NamingSystem naming, Language language);

}  // namespace larkline
