/*
 * Turns paint calls into DrawOp entries appended to one list in call order, so a test can compare
 * what was drawn without looking at pixels. Each drawing method starts from base(), which copies
 * the stroke, opacity, clip and font in force, then adds its own geometry. Later setter calls
 * therefore leave entries already recorded unchanged.
 */
#include "recording_graph_painter.h"

namespace larkline {

DrawOp RecordingGraphPainter::base(DrawOp::Kind kind) const {
  DrawOp op;
  op.kind = kind;
  // Stands for the stroked kinds; the fill and text methods overwrite it with their own colour
  // argument.
  op.color = stroke_.color;
  op.stroke = stroke_;
  op.opacity = opacity_;
  op.clip = clip_;
  op.font = font_;
  return op;
}

void RecordingGraphPainter::fillRect(const QRectF& rect, const QColor& color) {
  DrawOp op = base(DrawOp::Kind::FillRect);
  op.color = color;
  op.rect = rect;
  ops_.push_back(std::move(op));
}

void RecordingGraphPainter::strokeLine(QPointF from, QPointF to) {
  DrawOp op = base(DrawOp::Kind::Line);
  op.runs = {{from, to}};
  ops_.push_back(std::move(op));
}

void RecordingGraphPainter::strokePath(const GraphPath& path) {
  DrawOp op = base(DrawOp::Kind::Path);
  op.runs = path.runs;
  ops_.push_back(std::move(op));
}

void RecordingGraphPainter::fillCircle(QPointF centre, double radius, const QColor& color) {
  DrawOp op = base(DrawOp::Kind::FillCircle);
  op.color = color;
  op.centre = centre;
  op.radius = radius;
  ops_.push_back(std::move(op));
}

void RecordingGraphPainter::strokeCircle(QPointF centre, double radius) {
  DrawOp op = base(DrawOp::Kind::StrokeCircle);
  op.centre = centre;
  op.radius = radius;
  ops_.push_back(std::move(op));
}

void RecordingGraphPainter::fillText(QPointF at, const std::string& text, const QColor& color) {
  DrawOp op = base(DrawOp::Kind::Text);
  op.color = color;
  op.centre = at;
  op.text = text;
  ops_.push_back(std::move(op));
}

}  // namespace larkline
