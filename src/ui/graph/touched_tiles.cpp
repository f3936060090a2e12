/*
 * Keeps one flag per 32-pixel tile: add() sets those a rectangle overlaps, and region() merges
 * them row by row into rectangles. No method clears a flag.
 */
#include "ui/graph/touched_tiles.h"

#include <algorithm>

namespace larkline {

// Both divisions round up so that a partial edge tile counts: a width of 33 gives (33 + 31) / 32 =
// 2 columns.
TouchedTiles::TouchedTiles(QSize surface)
    : surface_(surface),
      columns_((std::max(0, surface.width()) + kTile - 1) / kTile),
      rows_((std::max(0, surface.height()) + kTile - 1) / kTile),
      touched_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_), 0) {}

void TouchedTiles::add(const QRect& devicePixels) {
  // Clipping first keeps the tile indices below within touched_.
  const QRect inside = devicePixels & QRect(QPoint(0, 0), surface_);
  if (inside.isEmpty()) return;
  // QRect's right() and bottom() are inclusive, hence <= here and + 1 below.
  for (int row = inside.top() / kTile; row <= inside.bottom() / kTile; ++row) {
    const auto first = touched_.begin() + row * columns_;
    std::fill(first + inside.left() / kTile, first + inside.right() / kTile + 1, 1);
  }
}

QRegion TouchedTiles::region() const {
  // One rectangle per run of touched tiles in a row, in the banded order QRegion keeps.
  std::vector<QRect> runs;
  for (int row = 0; row < rows_; ++row) {
    const auto first = touched_.begin() + row * columns_;
    for (int column = 0; column < columns_;) {
      if (first[column] == 0) {
        ++column;
        continue;
      }
      const int start = column;
      while (column < columns_ && first[column] != 0) ++column;
      // An edge tile can overhang the surface, so the run is cut to it.
      runs.push_back(QRect(start * kTile, row * kTile, (column - start) * kTile, kTile) &
                     QRect(QPoint(0, 0), surface_));
    }
  }
  QRegion region;
  region.setRects(runs.data(), static_cast<int>(runs.size()));
  return region;
}

}  // namespace larkline
