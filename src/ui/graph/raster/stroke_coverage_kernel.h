#pragma once
// The per-pixel part of RoundStrokeMask: the coverage of one segment's rounded outline over
// one 32 × 32 tile, computed for several pixels of a row at once with the processor's widest
// SIMD (Highway picks it at the first call).
//
//   const TouchedCells touched = raiseTileCoverage(patch, tile.cells.data());
#include <cstdint>
#include <vector>

namespace larkline {

inline constexpr int kCoverageTileWidth = 32;

// One segment over one tile, measured from the segment's start, in device pixels.
struct SegmentPatch {
  float firstX = 0;  // the centre of the tile's cell (0, 0)
  float firstY = 0;
  float dx = 0;  // the segment's end
  float dy = 0;
  float inverseLengthSquared = 0;  // 0 for a segment without length: the distance to its start
  float reach = 0;                 // half the width plus half a pixel
  // Along a row the outline lies within [boxLeft, boxRight] and, for a sloped segment,
  // within halfStretch of where the row crosses the segment's line (y × slope).
  float boxLeft = 0;
  float boxRight = 0;
  float slope = 0;
  float halfStretch = 0;
  bool sloped = false;
  // The tile's cells to visit: rows firstRow..lastRow, columns up to lastColumn.
  int firstRow = 0;
  int lastRow = 0;
  int lastColumn = 0;
};

// The cells a call measured; empty (left > right) when it measured none.
struct TouchedCells {
  int left = kCoverageTileWidth;
  int top = kCoverageTileWidth;
  int right = -1;
  int bottom = -1;
};

// Raises every cell of the tile (32 × 32, by rows) to the segment's coverage there (0..255:
// 255 within reach - 1 of the segment, fading to 0 at reach), keeping the larger value.
TouchedCells raiseTileCoverage(const SegmentPatch& patch, std::uint8_t* cells);

// The Highway target raiseTileCoverage runs on, and every target compiled for it (for tests
// that run it on each in turn).
std::int64_t coverageKernelTarget();
std::vector<std::int64_t> coverageKernelTargets();

}  // namespace larkline
