#pragma once
// GraphPainter on a QPainter: the picture on screen and in screenshots.
//
// Interface thread only. The QPainter must outlive this object and be active.
#include <QFont>
#include <QPainter>

#include "ui/graph/graph_painter.h"

namespace larkline {

class QtGraphPainter final : public GraphPainter {
 public:
  explicit QtGraphPainter(QPainter& painter);

  void fillRect(const QRectF& rect, const QColor& color) override;
  void setStroke(const StrokeStyle& style) override;
  void strokeLine(QPointF from, QPointF to) override;
  void strokePath(const GraphPath& path) override;
  void fillCircle(QPointF centre, double radius, const QColor& color) override;
  void strokeCircle(QPointF centre, double radius) override;
  void setOpacity(double opacity) override;
  void setClip(const QRectF& rect) override;
  void clearClip() override;
  void setFont(const GraphFont& font) override;
  double textWidth(const std::string& text) override;
  void fillText(QPointF at, const std::string& text, const QColor& color) override;

 private:
  // Draws a ring (a disc when radius is 0) by distance; false when the transform does not allow it.
  bool stampCircle(QPointF centre, double radius, double width, const QColor& color);

  QPainter& painter_;
  QPen pen_;
  QFont font_;
};

}  // namespace larkline
