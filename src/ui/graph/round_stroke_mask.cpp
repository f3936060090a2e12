/*
 * Turns polylines into a sparse map of pixel coverage and composites that map in one colour. Each
 * pair of neighbouring points becomes a segment; for every row it may reach, the code solves for
 * the interval its outline touches and the interval it fills, then raises the cells there in tiles
 * made on first touch. Painting walks the same tiles, so polylines have to be added before it
 * runs. Coverage only rises and is not cleared, so a mask accumulates everything added to it.
 */
#include "ui/graph/round_stroke_mask.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

namespace larkline {

// The tile counts round up so that a partial last tile still exists: a width of 33 gives (33 + 31)
// / 32 = 2. Only the slot table is filled here; cells come with the first touch.
RoundStrokeMask::RoundStrokeMask(QRect deviceArea)
    : area_(deviceArea.normalized()),
      tilesX_((area_.width() + kTile - 1) / kTile),
      tilesY_((area_.height() + kTile - 1) / kTile),
      slots_(static_cast<std::size_t>(tilesX_) * static_cast<std::size_t>(tilesY_), -1) {}

void RoundStrokeMask::addPolyline(std::span<const QPointF> points, double width) {
  if (points.size() < 2 || !(width > 0)) return;  // a lone point draws nothing
  const double radius = width / 2;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) addSegment(points[i], points[i + 1], radius);
}

// The indices must lie inside the grid, as no range is checked. The reference lasts only until the
// next new tile, because growing tiles_ may move the earlier ones.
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

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Starts inverted, so an untouched span is empty and the first add sets both ends; later adds
// widen it.
struct Span {
  double lo = kInfinity;
  double hi = -kInfinity;

  void add(double from, double to) {
    lo = std::min(lo, from);
    hi = std::max(hi, to);
  }
};

// A segment from the origin to (dx, dy), with what every row needs computed once.
struct Segment {
  Segment(double deltaX, double deltaY)
      : dx(deltaX),
        dy(deltaY),
        lengthSquared(deltaX * deltaX + deltaY * deltaY),
        length(std::sqrt(lengthSquared)),
        inverseDx(deltaX != 0 ? 1 / deltaX : 0),
        inverseDy(deltaY != 0 ? 1 / deltaY : 0) {}

  double dx, dy, lengthSquared, length, inverseDx, inverseDy;
};

// Where the horizontal line at height py crosses the points within each of two radii of the
// segment: the two end discs and the band between them. The shape is convex, so each
// crossing is one interval.
std::array<Span, 2> rowSpans(const Segment& s, double py, std::array<double, 2> radii) {
  std::array<Span, 2> spans;
  const double fromStart = py * py;
  const double fromEnd = (py - s.dy) * (py - s.dy);
  for (std::size_t i = 0; i < 2; ++i) {
    const double r2 = radii[i] * radii[i];
    if (r2 > fromStart) {
      const double h = std::sqrt(r2 - fromStart);
      spans[i].add(-h, h);
    }
    if (r2 > fromEnd) {
      const double h = std::sqrt(r2 - fromEnd);
      spans[i].add(s.dx - h, s.dx + h);
    }
  }
  if (s.lengthSquared == 0) return spans;
  // A vertical segment has no usable inverseDx, so the projection is tested once for the whole
  // row: either the band spans it or only the end discs count.
  if (s.dx == 0) {
    const double t = py * s.dy / s.lengthSquared;
    if (t >= 0 && t <= 1) {
      for (std::size_t i = 0; i < 2; ++i) spans[i].add(-radii[i], radii[i]);
    }
    return spans;
  }
  // Points whose projection falls on the segment...
  const auto [p0, p1] = std::minmax({-py * s.dy * s.inverseDx, (s.lengthSquared - py * s.dy) * s.inverseDx});
  for (std::size_t i = 0; i < 2; ++i) {
    // ...and whose distance to the segment's line is below the radius.
    double b0 = -kInfinity;
    double b1 = kInfinity;
    if (s.dy != 0) {
      // For dx 3, dy 4 and radius 2, the row at py 2 meets the line at x 1.5 and reaches 2 × 5 / 4
      // = 2.5 to each side, giving -1 to 4.
      const double centre = py * s.dx * s.inverseDy;
      const double half = std::abs(radii[i] * s.length * s.inverseDy);
      b0 = centre - half;
      b1 = centre + half;
    } else if (std::abs(py) >= radii[i]) {
      continue;
    }
    const double m0 = std::max(p0, b0);
    const double m1 = std::min(p1, b1);
    if (m0 < m1) spans[i].add(m0, m1);
  }
  return spans;
}

// The pixel columns whose centres lie strictly inside a span that starts at x = origin.
std::pair<int, int> pixelsInside(const Span& span, double origin) {
  // The pair {1, 0} stays empty after the caller's clamping. Otherwise a centre exactly on an end
  // is left out: origin 0 and a span from 1.5 to 4.5 give columns 2 and 3.
  if (!(span.lo < span.hi)) return {1, 0};
  return {static_cast<int>(std::floor(origin + span.lo - 0.5)) + 1,
          static_cast<int>(std::ceil(origin + span.hi - 0.5)) - 1};
}

}  // namespace

void RoundStrokeMask::addSegment(QPointF a, QPointF b, double radius) {
  // From here on, coordinates count from the area's corner.
  a -= area_.topLeft();
  b -= area_.topLeft();
  const double reach = radius + 0.5;  // pixel centres beyond it get nothing
  const double inner = radius - 0.5;  // pixel centres within it are covered whole
  const int y0 = std::max(0, static_cast<int>(std::floor(std::min(a.y(), b.y()) - reach)));
  const int y1 = std::min(area_.height() - 1, static_cast<int>(std::ceil(std::max(a.y(), b.y()) + reach)));
  const Segment segment(b.x() - a.x(), b.y() - a.y());
  const double dx = segment.dx;
  const double dy = segment.dy;
  const double inverse = segment.lengthSquared > 0 ? 1 / segment.lengthSquared : 0;
  for (int y = y0; y <= y1; ++y) {
    const double py = y + 0.5 - a.y();
    // inner is negative for strokes thinner than a pixel, and squaring it in rowSpans would make a
    // false solid disc; at zero the solid span is empty.
    const auto [outer, solid] = rowSpans(segment, py, {reach, std::max(0.0, inner)});
    auto [from, to] = pixelsInside(outer, a.x());
    from = std::max(from, 0);
    to = std::min(to, area_.width() - 1);
    if (from > to) continue;
    const auto [solidFrom, solidTo] = pixelsInside(solid, a.x());
    const int tileY = y / kTile;
    const int rowInTile = y % kTile;
    // Cut the row at tile borders: columns 30 to 70 become 30 to 31, 32 to 63 and 64 to 70.
    for (int start = from; start <= to;) {
      const int tileX = start / kTile;
      const int end = std::min(to, tileX * kTile + kTile - 1);
      Tile& tile = tileAt(tileX, tileY);
      tile.left = std::min(tile.left, start - tileX * kTile);
      tile.right = std::max(tile.right, end - tileX * kTile);
      tile.top = std::min(tile.top, rowInTile);
      tile.bottom = std::max(tile.bottom, rowInTile);
      std::uint8_t* row = tile.cells.data() + rowInTile * kTile - tileX * kTile;  // indexed by x
      for (int x = start; x <= end; ++x) {
        // 255 is the highest value, so it can be written without a comparison, and the square root
        // is spared.
        if (x >= solidFrom && x <= solidTo) {
          row[x] = 255;
          continue;
        }
        const double px = x + 0.5 - a.x();
        const double t = std::clamp((px * dx + py * dy) * inverse, 0.0, 1.0);
        const double ex = px - t * dx;
        const double ey = py - t * dy;
        // With width 3, reach is 2, so a centre 1.25 away gets 0.75, stored as 191.
        const double coverage = std::clamp(reach - std::sqrt(ex * ex + ey * ey), 0.0, 1.0);
        row[x] = std::max(row[x], static_cast<std::uint8_t>(coverage * 255 + 0.5));
      }
      start = end + 1;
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
  return tiles_[static_cast<std::size_t>(slot)]
      .cells[static_cast<std::size_t>((y % kTile) * kTile + x % kTile)];
}

void RoundStrokeMask::paint(QPainter& painter, const QColor& colour, double ratio) const {
  if (tiles_.empty()) return;
  // The colour at each coverage, premultiplied as the image format wants it.
  const QRgb full = qPremultiply(colour.rgba());
  std::array<QRgb, 256> shades{};
  for (int coverage = 0; coverage < 256; ++coverage) {
    const auto scale = [coverage](int channel) { return (channel * coverage + 127) / 255; };
    shades[static_cast<std::size_t>(coverage)] =
        qRgba(scale(qRed(full)), scale(qGreen(full)), scale(qBlue(full)), scale(qAlpha(full)));
  }
  // One image serves all tiles and is not cleared between them, so only the touched rectangle,
  // freshly written for each tile, may be drawn from it.
  QImage tileImage(kTile, kTile, QImage::Format_ARGB32_Premultiplied);
  // At the painter's ratio a tile's pixels land one to one on the device's.
  tileImage.setDevicePixelRatio(ratio);
  for (const int index : tileOrder_) {
    const Tile& tile = tiles_[static_cast<std::size_t>(slots_[static_cast<std::size_t>(index)])];
    for (int row = tile.top; row <= tile.bottom; ++row) {
      auto* line = reinterpret_cast<QRgb*>(tileImage.scanLine(row));
      for (int column = tile.left; column <= tile.right; ++column) {
        line[column] = shades[tile.cells[static_cast<std::size_t>(row * kTile + column)]];
      }
    }
    const QRect touched(tile.left, tile.top, tile.right - tile.left + 1, tile.bottom - tile.top + 1);
    // Index 7 in a grid three tiles wide is column 1, row 2: 32 and 64 pixels from the area's
    // corner, plus the touched offset.
    const int left = area_.left() + (index % tilesX_) * kTile + tile.left;
    const int top = area_.top() + (index / tilesX_) * kTile + tile.top;
    painter.drawImage(QPointF(left / ratio, top / ratio), tileImage, touched);
  }
}

}  // namespace larkline
