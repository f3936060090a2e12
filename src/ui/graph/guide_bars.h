#pragma once
// The guide melody on the pitch graph: one bar per note at its pitch and time, under the
// voice, with the note the newest frame is compared with highlighted. Upcoming notes show to
// the right of the current time when the picture leaves room there (see guideLeadSeconds).
//
// Interface thread only.
#include <cstddef>
#include <optional>
#include <span>

#include "core/graph/graph_geometry.h"
#include "core/guide/guide_note.h"
#include "ui/graph/graph_painter.h"

namespace larkline {

// The share of the time axis kept right of the current time while a guide is shown.
inline constexpr double kGuideLeadShare = 0.25;
inline double guideLeadSeconds(double axisSeconds) { return axisSeconds * kGuideLeadShare; }

// A guide loop in input time: its first pass begins at `start` (the guide's time 0) and each
// pass lasts `length` seconds, end to end.
struct GuideLoopMarks {
  double start = 0;
  double length = 0;
};

// The loop's passes: a mark where each pass begins (where the last one ended) and every
// second pass shaded along the top edge, so the range that repeats reads at a glance. Nothing before the
// first pass (the count-in), and nothing when passes would be too narrow to tell apart. Drawn under the bars;
// the caller clips to the plot.
void drawGuideLoop(GraphPainter& painter, const GraphGeometry& geometry, const GuideLoopMarks& loop);

// `notes` in input time, in onset order; `now` the input time of the newest frame. Draws only
// what lies within the plot; the caller clips to it.
void drawGuideBars(GraphPainter& painter, const GraphGeometry& geometry, std::span<const GuideNote> notes,
                   double now);

// The index of the note sounding at `now` (onset <= now < offset; of several, the latest to
// begin), if any.
std::optional<std::size_t> aimedGuideNote(std::span<const GuideNote> notes, double now);

}  // namespace larkline
