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

// `notes` in input time, in onset order; `now` the input time of the newest frame. Draws only
// what lies within the plot; the caller clips to it.
void drawGuideBars(GraphPainter& painter, const GraphGeometry& geometry, std::span<const GuideNote> notes,
                   double now);

// The index of the note sounding at `now` (onset <= now < offset; of several, the latest to
// begin), if any.
std::optional<std::size_t> aimedGuideNote(std::span<const GuideNote> notes, double now);

}  // namespace larkline
