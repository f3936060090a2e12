#pragma once
// GraphPainter on a QPainter: the picture on screen and in screenshots.
//
// Interface thread only. The QPainter must outlive this object and be active.
//
// An opaque fill over the whole image is held back: the opaque rectangles drawn next cover
// much of it, and filling every pixel twice is the costliest part of a picture on a dense
// screen. It is drawn, around what covers it, at the first other drawing and at the latest
// when this object is destroyed. So destroy this object (or call flush()) before the QPainter
// ends, and call flush() before drawing on the QPainter directly:
//
//   {
//     QPainter painter(&image);
//     QtGraphPainter graphPainter(painter);
//     drawGraph(graphPainter, scene);
//   }  // graphPainter goes first and finishes the picture; then the painter ends
//
// Given a GraphLayerCache, it keeps the still layers it draws there and puts them back in
// later pictures with an equal key: a copy of pixels instead of the grid's hundred lines and
// the labels' text. It keeps a layer only where the copy is exact: the area lies on whole
// device pixels, the layer covered each of them opaquely (so nothing under it shows through)
// and drew nothing outside it; and only where copying is cheaper than drawing (not for a
// whole dense surface, whose fill writes each pixel once where a copy reads and writes it).
//
// Given a cache, it also lays out each text once and draws it from its glyphs in the pictures
// that follow (GraphTextCache): the same pixels as drawing the text anew.
//
// Given TouchedTiles, it marks there every tile its drawing outside the still layers may
// have touched.
#include <QFont>
#include <QPainter>
#include <QRegion>
#include <QTransform>
#include <optional>
#include <vector>

#include "ui/graph/graph_layer_cache.h"
#include "ui/graph/graph_painter.h"
#include "ui/graph/touched_tiles.h"

namespace larkline {

class QtGraphPainter final : public GraphPainter {
 public:
  // The cache and the tiles, when given, must outlive this object.
  explicit QtGraphPainter(QPainter& painter, GraphLayerCache* cache = nullptr,
                          TouchedTiles* touched = nullptr);
  ~QtGraphPainter() override;
  QtGraphPainter(const QtGraphPainter&) = delete;
  QtGraphPainter& operator=(const QtGraphPainter&) = delete;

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
  bool restoreStillLayer(StillLayer layer, const GraphBackground& key, const QRectF& area) override;
  void endStillLayer(StillLayer layer) override;

  // Draws the background still held back, so that the QPainter shows everything drawn so far.
  void flush();

 private:
  // A whole-image fill not yet drawn, and the device pixels drawn over it since.
  struct PendingBackground {
    QColor color;
    QTransform toDevice;
    QRect surface;  // the image, in device pixels
    QRegion done;   // pixels that already show the background and what was drawn on it
  };

  // A still layer being drawn, to be kept at its end if the copy would be exact.
  struct OpenLayer {
    StillLayer layer;
    GraphLayerCache::Key key;
    QRegion opaque;  // device pixels a fill has covered opaquely
    QRect drawn;     // device pixels anything may have touched
  };

  // The layer's key when its area lies on whole device pixels of an image drawn on at its
  // own pixel ratio; none otherwise.
  std::optional<GraphLayerCache::Key> layerKey(const GraphBackground& background, const QRectF& area) const;
  // Whether what drawing operations touch is counted: towards an open layer or the touched tiles.
  bool countsDrawn() const { return open_ || (touched_ != nullptr && !inStillLayer_); }
  // Counts what a drawing operation may touch towards the open layer and the touched tiles.
  void noteDrawn(const QRectF& logical);
  void noteOpaque(const QRect& devicePixels);
  // The image's pixels when the painter draws straight onto an image; none otherwise.
  std::optional<QRect> deviceSurface() const;
  // Whether a fill of this colour now replaces the pixels under it whatever they held.
  bool fillsOpaquely(const QColor& color) const;
  void fillRectNow(const QRectF& rect, const QColor& color);
  void fillDevicePixels(const QRegion& region, const QColor& color);
  void strokeDashedAxisLine(QPointF from, QPointF to);
  // Draws a ring (a disc when radius is 0) by distance; false when the transform does not allow it.
  bool stampCircle(QPointF centre, double radius, double width, const QColor& color);

  QPainter& painter_;
  QPen pen_;
  std::vector<double> dashes_;  // the pen's dash pattern in pixels; empty: solid
  QFont font_;
  std::optional<PendingBackground> background_;
  GraphLayerCache* cache_;
  GraphTextCache* texts_;
  std::optional<OpenLayer> open_;
  TouchedTiles* touched_;
  bool inStillLayer_ = false;  // between a restoreStillLayer that found nothing and its end
};

}  // namespace larkline
