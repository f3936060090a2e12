#include "ui/graph/qt_graph_painter.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainterPath>
#include <algorithm>

namespace larkline {

QtGraphPainter::QtGraphPainter(QPainter& painter)
    : painter_(painter), font_(QFontDatabase::systemFont(QFontDatabase::GeneralFont)) {
  painter_.setRenderHint(QPainter::Antialiasing, true);
  painter_.setRenderHint(QPainter::TextAntialiasing, true);
  painter_.setBrush(Qt::NoBrush);
}

void QtGraphPainter::fillRect(const QRectF& rect, const QColor& color) { painter_.fillRect(rect, color); }

void QtGraphPainter::setStroke(const StrokeStyle& style) {
  pen_ = QPen(style.color, style.width);
  pen_.setCapStyle(style.cap == LineCap::Round ? Qt::RoundCap : Qt::FlatCap);
  pen_.setJoinStyle(style.join == LineJoin::Round ? Qt::RoundJoin : Qt::MiterJoin);
  if (!style.dashes.empty()) {
    // QPen counts dashes in pen widths; the graph gives them in pixels.
    QList<qreal> pattern;
    for (const double d : style.dashes) pattern.push_back(d / style.width);
    pen_.setDashPattern(pattern);
  }
  painter_.setPen(pen_);
}

void QtGraphPainter::strokeLine(QPointF from, QPointF to) {
  painter_.setBrush(Qt::NoBrush);
  painter_.drawLine(from, to);
}

void QtGraphPainter::strokePath(const GraphPath& path) {
  painter_.setBrush(Qt::NoBrush);
  const bool roundOpaque = pen_.color().alpha() == 255 && pen_.joinStyle() == Qt::RoundJoin &&
                           pen_.capStyle() == Qt::RoundCap && pen_.style() == Qt::SolidLine;
  if (!roundOpaque) {
    // One path for all runs: where translucent runs overlap they must not darken.
    QPainterPath qpath;
    for (const auto& run : path.runs) {
      if (run.size() < 2) continue;  // a lone point draws nothing, as on a canvas
      qpath.moveTo(run.front());
      for (std::size_t i = 1; i < run.size(); ++i) qpath.lineTo(run[i]);
    }
    painter_.drawPath(qpath);
    return;
  }
  // The raster engine fills one long wide outline slowly (a full history took about 15 ms);
  // short pieces that share their end points are about five times faster. With an opaque
  // colour and round caps and joins the pieces cover exactly what the whole path covers.
  constexpr std::size_t kPieceSegments = 16;
  for (const auto& run : path.runs) {
    if (run.size() < 2) continue;
    for (std::size_t start = 0; start + 1 < run.size(); start += kPieceSegments) {
      const std::size_t count = std::min(kPieceSegments + 1, run.size() - start);
      painter_.drawPolyline(run.data() + start, static_cast<int>(count));
    }
  }
}

void QtGraphPainter::fillCircle(QPointF centre, double radius, const QColor& color) {
  painter_.setPen(Qt::NoPen);
  painter_.setBrush(color);
  painter_.drawEllipse(centre, radius, radius);
  painter_.setBrush(Qt::NoBrush);
  painter_.setPen(pen_);
}

void QtGraphPainter::strokeCircle(QPointF centre, double radius) {
  painter_.setBrush(Qt::NoBrush);
  painter_.drawEllipse(centre, radius, radius);
}

void QtGraphPainter::setOpacity(double opacity) { painter_.setOpacity(opacity); }

void QtGraphPainter::setClip(const QRectF& rect) { painter_.setClipRect(rect); }

void QtGraphPainter::clearClip() { painter_.setClipping(false); }

void QtGraphPainter::setFont(const GraphFont& font) {
  font_.setPixelSize(font.pixelSize);
  font_.setBold(font.bold);
  painter_.setFont(font_);
}

double QtGraphPainter::textWidth(const std::string& text) {
  return QFontMetricsF(font_).horizontalAdvance(QString::fromStdString(text));
}

void QtGraphPainter::fillText(QPointF at, const std::string& text, const QColor& color) {
  const QFontMetricsF metrics(font_);
  // The baseline sits so that the middle of the ascent and descent lies on at.y().
  const double baseline = at.y() + (metrics.ascent() - metrics.descent()) / 2;
  painter_.setPen(color);
  painter_.drawText(QPointF(at.x(), baseline), QString::fromStdString(text));
  painter_.setPen(pen_);
}

}  // namespace larkline
