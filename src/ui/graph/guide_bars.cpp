#include "ui/graph/guide_bars.h"

#include <algorithm>
#include <cmath>

#include "ui/graph/graph_theme.h"

namespace larkline {

namespace {

constexpr double kBarShare = 0.7;   // of a semitone's height
constexpr double kShortestBar = 2;  // pixels, so a staccato note still shows
const QColor kBar{0xa7, 0x8b, 0xfa, 0x66};
const QColor kAimed{0xc4, 0xb5, 0xfd, 0xd9};
const QColor kNowLine{0xc4, 0xb5, 0xfd, 0x80};
// The loop in the guide's violet. The second passes are shaded as a strip along the top only:
// blending the whole plot's height cost more than the rest of the picture.
const QColor kLoopBand{0xa7, 0x8b, 0xfa, 0x80};
// Opaque (the guide's light violet at 70 % over the background): a translucent full-height
// line takes the raster engine's slow path, eight times the cost of an opaque one.
const QColor kLoopMark{0x90, 0x87, 0xbb};
constexpr double kLoopMarkWidth = 2;
constexpr double kLoopBandHeight = 6;
// Passes narrower than this on screen would turn the marks into a solid fill.
constexpr double kNarrowestPass = 6;

}  // namespace

std::optional<std::size_t> aimedGuideNote(std::span<const GuideNote> notes, double now) {
  // Of the notes sounding at now, the latest to begin; an earlier long note may outlast later
  // short ones, so every note begun before now is a candidate (the graph passes only the
  // visible ones).
  auto candidate = std::upper_bound(notes.begin(), notes.end(), now,
                                    [](double t, const GuideNote& note) { return t < note.onset; });
  while (candidate != notes.begin()) {
    --candidate;
    if (now < candidate->offset) return static_cast<std::size_t>(candidate - notes.begin());
  }
  return std::nullopt;
}

void drawGuideLoop(GraphPainter& painter, const GraphGeometry& g, const GuideLoopMarks& loop) {
  const double pixelsPerSecond = g.seconds > 0 ? (g.width - kKeyboardWidth) / g.seconds : 0;
  if (!std::isfinite(loop.start) || !(loop.length * pixelsPerSecond >= kNarrowestPass)) return;
  const double left = g.leftTime();
  const double right = g.anchorTime;
  // The first pass any part of which is in view; none before the loop begins.
  const double first = std::max(0.0, std::floor((left - loop.start) / loop.length));
  painter.setStroke({.color = kLoopMark, .width = kLoopMarkWidth});
  for (double pass = first;; ++pass) {
    const double from = loop.start + pass * loop.length;
    if (from > right) break;
    if (std::fmod(pass, 2) == 1) {
      const double x1 = std::max(std::round(g.timeToX(from)), kKeyboardWidth);
      const double x2 = std::min(std::round(g.timeToX(from + loop.length)), g.width);
      painter.fillRect({x1, 0, x2 - x1, kLoopBandHeight}, kLoopBand);
    }
    if (from >= left) {
      // On whole pixels: a line between them is blended along both edges, several times the
      // cost of the rest of the guide.
      const double x = std::round(g.timeToX(from));
      painter.strokeLine({x, 0}, {x, g.height});
    }
  }
}

void drawGuideBars(GraphPainter& painter, const GraphGeometry& g, std::span<const GuideNote> notes,
                   double now) {
  const double semitone = g.height / g.span();
  const double barHeight = semitone * kBarShare;
  const double left = g.leftTime();
  const double right = g.anchorTime;
  const std::optional<std::size_t> aimed = aimedGuideNote(notes, now);
  // Notes start in order; none ends before it starts, so those ending before the left edge
  // can only be skipped one by one, but nothing after the right edge needs a look.
  const auto last = std::upper_bound(notes.begin(), notes.end(), right,
                                     [](double t, const GuideNote& note) { return t < note.onset; });
  for (auto note = notes.begin(); note != last; ++note) {
    if (note->offset < left) continue;
    if (note->midi < g.lower - 0.5 || note->midi > g.upper + 0.5) continue;
    const double x1 = std::max(g.timeToX(note->onset), kKeyboardWidth);
    const double x2 = std::min(g.timeToX(note->offset), g.width);
    const double y = g.pitchToY(note->midi) - barHeight / 2;
    const bool isAimed = aimed && *aimed == static_cast<std::size_t>(note - notes.begin());
    painter.fillRect({x1, y, std::max(x2 - x1, kShortestBar), barHeight}, isAimed ? kAimed : kBar);
  }
  // Where the voice is now, when there is room to its right.
  const double nowX = g.timeToX(now);
  if (nowX < g.width - 1) {
    painter.setStroke({.color = kNowLine, .width = 1, .dashes = {2, 3}});
    painter.strokeLine({crispLine(nowX), 0}, {crispLine(nowX), g.height});
  }
}

}  // namespace larkline
