#pragma once
// GraphPainter that records every operation with the state it was drawn in, for tests that
// check what the graph draws, in which order, where and how.
//
// Interface thread only. Text widths are a fixed 6 px per byte so that layouts are exact.
#include <optional>
#include <string>
#include <vector>

#include "ui/graph/graph_painter.h"

namespace larkline {

struct DrawOp {
  enum class Kind { FillRect, Line, Path, FillCircle, StrokeCircle, Text };
  Kind kind = Kind::FillRect;
  QColor color;        // fill colour, text colour, or the stroke's colour
  StrokeStyle stroke;  // the stroke in force
  double opacity = 1;
  std::optional<QRectF> clip;
  QRectF rect;                             // FillRect
  std::vector<std::vector<QPointF>> runs;  // Line: one run of two points; Path: its runs
  QPointF centre;                          // circles and text position
  double radius = 0;
  std::string text;
  GraphFont font;
};

class RecordingGraphPainter final : public GraphPainter {
 public:
  static constexpr double kCharWidth = 6;

  void fillRect(const QRectF& rect, const QColor& color) override;
  void setStroke(const StrokeStyle& style) override { stroke_ = style; }
  void strokeLine(QPointF from, QPointF to) override;
  void strokePath(const GraphPath& path) override;
  void fillCircle(QPointF centre, double radius, const QColor& color) override;
  void strokeCircle(QPointF centre, double radius) override;
  void setOpacity(double opacity) override { opacity_ = opacity; }
  void setClip(const QRectF& rect) override { clip_ = rect; }
  void clearClip() override { clip_.reset(); }
  void setFont(const GraphFont& font) override { font_ = font; }
  double textWidth(const std::string& text) override { return kCharWidth * static_cast<double>(text.size()); }
  void fillText(QPointF at, const std::string& text, const QColor& color) override;

  const std::vector<DrawOp>& ops() const { return ops_; }

 private:
  DrawOp base(DrawOp::Kind kind) const;

  std::vector<DrawOp> ops_;
  StrokeStyle stroke_;
  double opacity_ = 1;
  std::optional<QRectF> clip_;
  GraphFont font_;
};

}  // namespace larkline
