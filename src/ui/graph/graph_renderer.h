#pragma once
// One complete picture of the pitch graph, drawn from scratch from the values it is given:
// background, key bands, grid, presses, voice, match highlight, current-pitch marker, the
// keyboard strip with its labels, the notes of a finished take, the hover readout and the
// current-note badge.
//
// The grid and the strip with its labels are still layers, drawn from the scene's
// GraphBackground alone: a painter that kept them from an earlier picture puts them back
// instead (see GraphPainter::restoreStillLayer), and the picture is the same either way.
//
// Interface thread only.
//
//   QtGraphPainter painter(qpainter);
//   drawGraph(painter, {.geometry = g, .frames = *frames, .presses = *presses,
//                       .naming = NamingSystem::English, .language = Language::English});
#include <optional>
#include <span>

#include "core/graph/graph_geometry.h"
#include "core/guide/guide_note.h"
#include "core/notes/notes_report.h"
#include "core/values/language.h"
#include "core/values/naming_system.h"
#include "core/values/pitch_frame.h"
#include "core/values/reference_press.h"
#include "ui/graph/graph_painter.h"
#include "ui/graph/guide_bars.h"

namespace larkline {

struct GraphScene {
  GraphGeometry geometry;  // anchorTime already taken from the frames (timeAnchor)
  std::span<const PitchFrame> frames;
  std::span<const ReferencePress> presses;
  std::span<const NoteReportRow> notes;  // of the finished take, in time order; bars under the voice
  NamingSystem naming = NamingSystem::English;
  Language language = Language::English;
  std::optional<double> hoverX;  // CSS pixels from the left edge
  // The guide's notes in input time, in onset order (see guide_bars.h), and the input time
  // the voice is at; with a guide the anchor lies ahead of it.
  std::span<const GuideNote> guide;
  double guideNow = 0;
  std::optional<GuideLoopMarks> guideLoop;  // when the guide loops, its passes in input time
};

void drawGraph(GraphPainter& painter, const GraphScene& scene);

// Whether drawGraph paints the whole surface (false for a surface without area or a range
// without span, where it paints nothing).
bool graphHasPicture(const GraphScene& scene);

}  // namespace larkline
