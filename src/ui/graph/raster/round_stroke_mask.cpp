#include "ui/graph/raster/round_stroke_mask.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/graph/raster/coverage_shade.h"
#include "ui/graph/raster/stroke_coverage_kernel.h"

namespace larkline {

RoundStrokeMask::RoundStrokeMask(QRect deviceArea)
    : area_(deviceArea.normalized()),
      tilesX_((area_.width() + kTile - 1) / kTile),
      tilesY_((area_.height() + kTile - 1) / kTile),
      slots_(static_cast<std::size_t>(tilesX_) * static_cast<std::size_t>(tilesY_), -1) {
  // Room for every tile up front: none is copied as the line reaches new ones.
  tiles_.reserve(slots_.size());
}

void RoundStrokeMask::addPolyline(std::span<const QPointF> points, double width) {
  if (points.size() < 2 || !(width > 0)) return;  // a lone point draws nothing
  const double radius = width / 2;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) addSegment(points[i], points[i + 1], radius);
}

RoundStrokeMask::Tile& RoundStrokeMask::tileAt(int tileX, int tileY) {
  int& slot = slots_[static_cast<std::size_t>(tileY) * static_cast<std::size_t>(tilesX_) +
                     static_cast<std::size_t>(tileX)];
  if (slot < 0) {
    slot = static_cast<int>(tiles_.size());
    tiles_.emplace_back();
    tileOrder_.push_back(tileY * tilesX_ + tileX);
  }
  return tiles_[static_cast<std::size_t>(slot)];
}

namespace {

// floor and ceil of values already held inside int's range; the library's are calls at the
// instruction set this builds for.
int floorToInt(double v) {
  const int i = static_cast<int>(v);
  return v < i ? i - 1 : i;
}
int ceilToInt(double v) {
  const int i = static_cast<int>(v);
  return v > i ? i + 1 : i;
}

}  // namespace

void RoundStrokeMask::addSegment(QPointF a, QPointF b, double radius) {
  // From here on, coordinates count from the area's corner.
  a -= area_.topLeft();
  b -= area_.topLeft();
  const int width = area_.width();
  const int height = area_.height();
  const double reach = radius + 0.5;  // pixel centres beyond it get nothing
  // Rows and columns the outline may reach, clamped before the conversions to int.
  const auto firstIndex = [](double v, int size) {
    return std::max(0, floorToInt(std::clamp(v - 0.5, -1.0, size + 1.0)));
  };
  const auto lastIndex = [](double v, int size) {
    return std::min(size - 1, ceilToInt(std::clamp(v - 0.5, -1.0, size + 1.0)));
  };
  const int firstRow = firstIndex(std::min(a.y(), b.y()) - reach, height);
  const int lastRow = lastIndex(std::max(a.y(), b.y()) + reach, height);
  const int firstColumn = firstIndex(std::min(a.x(), b.x()) - reach, width);
  const int lastColumn = lastIndex(std::max(a.x(), b.x()) + reach, width);
  if (firstRow > lastRow || firstColumn > lastColumn) return;
  const double dx = b.x() - a.x();
  const double dy = b.y() - a.y();
  const double lengthSquared = dx * dx + dy * dy;
  SegmentPatch patch{
      .dx = static_cast<float>(dx),
      .dy = static_cast<float>(dy),
      .inverseLengthSquared = lengthSquared > 0 ? static_cast<float>(1 / lengthSquared) : 0.0f,
      .reach = static_cast<float>(reach),
      .boxLeft = static_cast<float>(std::min(0.0, dx) - reach),
      .boxRight = static_cast<float>(std::max(0.0, dx) + reach),
      // Across a sloped line, reach measured along a row is length / |dy| times longer.
      .slope = dy != 0 ? static_cast<float>(dx / dy) : 0.0f,
      .halfStretch = dy != 0 ? static_cast<float>(reach * std::sqrt(lengthSquared) / std::abs(dy)) : 0.0f,
      .sloped = dy != 0,
  };
  for (int tileY = firstRow / kTile; tileY <= lastRow / kTile; ++tileY) {
    const int top = tileY * kTile;
    patch.firstY = static_cast<float>(top + 0.5 - a.y());
    patch.firstRow = std::max(firstRow, top) - top;
    patch.lastRow = std::min(lastRow, top + kTile - 1) - top;
    for (int tileX = firstColumn / kTile; tileX <= lastColumn / kTile; ++tileX) {
      const int left = tileX * kTile;
      patch.firstX = static_cast<float>(left + 0.5 - a.x());
      patch.lastColumn = std::min(width - 1, left + kTile - 1) - left;
      Tile& tile = tileAt(tileX, tileY);
      const TouchedCells touched = raiseTileCoverage(patch, tile.cells.data());
      if (touched.left > touched.right) continue;
      tile.touch(touched.left, touched.top);
      tile.touch(touched.right, touched.bottom);
    }
  }
}

int RoundStrokeMask::coverageAt(int x, int y) const {
  if (!area_.contains(x, y)) return 0;
  x -= area_.left();
  y -= area_.top();
  const int slot = slots_[static_cast<std::size_t>(y / kTile) * static_cast<std::size_t>(tilesX_) +
                          static_cast<std::size_t>(x / kTile)];
  if (slot < 0) return 0;
  const int cell = (y % kTile) * kTile + x % kTile;
  return tiles_[static_cast<std::size_t>(slot)].cells[static_cast<std::size_t>(cell)];
}

void RoundStrokeMask::paint(QPainter& painter, const QColor& colour, double ratio) const {
  if (tiles_.empty()) return;
  // The colour at each coverage, premultiplied as the image format wants it.
  const QRgb full = qPremultiply(colour.rgba());
  std::array<QRgb, 256> shades{};
  for (int coverage = 0; coverage < 256; ++coverage)
    shades[static_cast<std::size_t>(coverage)] = shadeAtCoverage(full, coverage);
  QImage tileImage(kTile, kTile, QImage::Format_ARGB32_Premultiplied);
  // At the painter's ratio a tile's pixels land one to one on the device's.
  tileImage.setDevicePixelRatio(ratio);
  // Rows are exactly a tile wide (32 four-byte pixels: no padding); taken once, since each
  // scanLine() call checks for sharing.
  auto* pixels = reinterpret_cast<QRgb*>(tileImage.bits());
  for (const int index : tileOrder_) {
    const Tile& tile = tiles_[static_cast<std::size_t>(slots_[static_cast<std::size_t>(index)])];
    if (tile.left > tile.right) continue;  // in a segment's box, but the outline missed it
    for (int row = tile.top; row <= tile.bottom; ++row) {
      QRgb* line = pixels + static_cast<std::ptrdiff_t>(row) * kTile;
      const std::uint8_t* cells = tile.cells.data() + static_cast<std::ptrdiff_t>(row) * kTile;
      for (int column = tile.left; column <= tile.right; ++column) {
        line[column] = shades[cells[column]];
      }
    }
    const QRect touched(tile.left, tile.top, tile.right - tile.left + 1, tile.bottom - tile.top + 1);
    const QPoint at = tileCorner(index) + touched.topLeft();
    painter.drawImage(QPointF(at.x() / ratio, at.y() / ratio), tileImage, touched);
  }
}

std::vector<QRect> RoundStrokeMask::paintedAreas() const {
  std::vector<QRect> areas;
  for (const int index : tileOrder_) {
    const Tile& tile = tiles_[static_cast<std::size_t>(slots_[static_cast<std::size_t>(index)])];
    if (tile.left > tile.right) continue;  // as paint() skips it
    areas.emplace_back(tileCorner(index) + QPoint(tile.left, tile.top),
                       QSize(tile.right - tile.left + 1, tile.bottom - tile.top + 1));
  }
  return areas;
}

QPoint RoundStrokeMask::tileCorner(int index) const {
  return area_.topLeft() + QPoint((index % tilesX_) * kTile, (index / tilesX_) * kTile);
}

}  // namespace larkline
