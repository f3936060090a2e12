#pragma once
// The few drawing operations the pitch graph needs, in CSS pixels, so that the renderer can
// draw on a QPainter or into a recording that tests inspect.
//
// Interface thread only (QPainter on a QImage could run elsewhere, but nothing does).
//
//   painter.setStroke({.color = kGrid, .width = 1});
//   painter.strokeLine({40, 10.5}, {800, 10.5});
//   painter.setFont({.bold = true, .pixelSize = 11});
//   painter.fillText({3, 240}, "C4", QColor("#0d1117"));   // baseline in the middle
#include <QColor>
#include <QPointF>
#include <QRectF>
#include <string>
#include <vector>

#include "ui/graph/graph_background.h"

namespace larkline {

enum class LineCap { Butt, Round };
enum class LineJoin { Miter, Round };

struct StrokeStyle {
  QColor color;
  double width = 1;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
  std::vector<double> dashes;  // on, off, ... in pixels; empty: solid

  friend bool operator==(const StrokeStyle&, const StrokeStyle&) = default;
};

struct GraphFont {
  bool bold = false;
  int pixelSize = 10;

  friend bool operator==(const GraphFont&, const GraphFont&) = default;
};

// A polyline path: each run starts with a move and continues with lines.
struct GraphPath {
  std::vector<std::vector<QPointF>> runs;

  void moveTo(QPointF p) { runs.push_back({p}); }
  void lineTo(QPointF p) { runs.back().push_back(p); }  // after a moveTo
};

class GraphPainter {
 public:
  virtual ~GraphPainter() = default;

  virtual void fillRect(const QRectF& rect, const QColor& color) = 0;
  virtual void setStroke(const StrokeStyle& style) = 0;
  virtual void strokeLine(QPointF from, QPointF to) = 0;
  virtual void strokePath(const GraphPath& path) = 0;
  virtual void fillCircle(QPointF centre, double radius, const QColor& color) = 0;
  virtual void strokeCircle(QPointF centre, double radius) = 0;
  // Multiplies everything drawn afterwards (0..1).
  virtual void setOpacity(double opacity) = 0;
  virtual void setClip(const QRectF& rect) = 0;
  virtual void clearClip() = 0;
  virtual void setFont(const GraphFont& font) = 0;
  virtual double textWidth(const std::string& text) = 0;
  // Left-aligned at x, the vertical middle of the text at y.
  virtual void fillText(QPointF at, const std::string& text, const QColor& color) = 0;

  // A still layer is drawn from `key` alone, covers every pixel of `area` opaquely and draws
  // nothing outside it. A painter that kept it from an earlier picture with an equal key puts
  // it back and returns true, and the renderer skips it; otherwise the renderer draws it and
  // ends it with endStillLayer, where the painter may keep it. The default keeps nothing.
  virtual bool restoreStillLayer(StillLayer layer, const GraphBackground& key, const QRectF& area) {
    (void)layer;
    (void)key;
    (void)area;
    return false;
  }
  virtual void endStillLayer(StillLayer layer) { (void)layer; }
};

}  // namespace larkline
