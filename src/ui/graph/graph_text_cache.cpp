#include "ui/graph/graph_text_cache.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <utility>

namespace larkline {

void GraphTextCache::beginPicture() {
  previous_ = std::move(current_);
  current_.clear();
}

const GraphTextCache::Laid& GraphTextCache::laid(const QFont& font, const QString& text) {
  Key key{.text = text, .pixelSize = font.pixelSize(), .bold = font.bold()};
  if (const auto it = current_.find(key); it != current_.end() && it->second.font == font) return it->second;
  if (const auto it = previous_.find(key); it != previous_.end() && it->second.font == font) {
    Laid& kept = current_[key] = std::move(it->second);
    previous_.erase(it);
    return kept;
  }
  ++layouts_;
  return current_[std::move(key)] = layOut(font, text);
}

GraphTextCache::Laid GraphTextCache::layOut(const QFont& font, const QString& text) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  constexpr double kOneLine = 1e6;  // wider than any text: one line, never wrapped
  line.setLineWidth(kOneLine);
  layout.endLayout();
  std::vector<QGlyphRun> runs;
  for (QGlyphRun run : layout.glyphRuns()) {
    // The line's top was at 0; its baseline goes there instead, so that no sum of the two
    // moves a glyph by a rounding error.
    QList<QPointF> positions = run.positions();
    for (QPointF& position : positions) position.ry() -= line.ascent();
    run.setPositions(positions);
    runs.push_back(std::move(run));
  }
  return {.font = font,
          .runs = std::move(runs),
          .width = line.horizontalAdvance(),
          .bounds = QFontMetricsF(font).boundingRect(text)};
}

}  // namespace larkline
