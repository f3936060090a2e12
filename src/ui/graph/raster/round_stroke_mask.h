#pragma once
// A wide polyline with round joins and caps, rasterised by distance: every device pixel gets
// the coverage of the nearest segment's rounded outline (1 inside, fading over one pixel at
// the edge), and where segments overlap the larger coverage wins, so a path that crosses or
// retraces itself is painted once and never darkens, as one stroked path should be.
//
// The voice is some two thousand sub-pixel segments; stroking it through the raster engine's
// outline filler costs several milliseconds a picture, this a few tenths of one. Coverage is
// kept in 32 × 32 tiles so that only the pixels near the line are touched and composited; each
// segment measures the rows of its box that its outline can reach, many pixels at once
// (stroke_coverage_kernel.h).
//
// Interface thread only.
//
//   RoundStrokeMask mask(deviceArea);              // pixels outside are left out
//   mask.addPolyline(devicePoints, 2.5 * ratio);   // device pixels
//   mask.paint(painter, colour, ratio);            // the painter's clip and opacity apply
#include <QColor>
#include <QPointF>
#include <QRect>
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "ui/graph/raster/stroke_coverage_kernel.h"

class QPainter;

namespace larkline {

class RoundStrokeMask {
 public:
  explicit RoundStrokeMask(QRect deviceArea);

  void addPolyline(std::span<const QPointF> points, double width);
  // Draws the covered pixels in `colour` with a painter that maps one logical pixel to `ratio`
  // device pixels.
  void paint(QPainter& painter, const QColor& colour, double ratio) const;
  // The device pixels paint() draws on, a rectangle per tile: all a line may have changed.
  [[nodiscard]] std::vector<QRect> paintedAreas() const;

  // Coverage 0..255 of the device pixel at (x, y); for tests.
  [[nodiscard]] int coverageAt(int x, int y) const;

 private:
  static constexpr int kTile = kCoverageTileWidth;
  struct Tile {
    std::array<std::uint8_t, kTile * kTile> cells{};
    // The touched pixels' bounds within the tile; only they are composited.
    int left = kTile, top = kTile, right = -1, bottom = -1;

    void touch(int x, int y) {
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  };

  void addSegment(QPointF a, QPointF b, double radius);
  Tile& tileAt(int tileX, int tileY);
  // The device pixel at a tile's top left corner.
  QPoint tileCorner(int index) const;

  QRect area_;
  int tilesX_;
  int tilesY_;
  std::vector<int> slots_;  // tile index → position in tiles_, or -1
  std::vector<Tile> tiles_;
  std::vector<int> tileOrder_;  // tile indices in the order first touched
};

}  // namespace larkline
