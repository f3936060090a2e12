// Per-target bodies of raiseTileCoverage. Highway compiles this file once for each SIMD target
// (foreach_target.h re-includes it) and HWY_DYNAMIC_DISPATCH picks the best one the processor
// supports at the first call.

// A row of a segment is a few pixels wide: sixteen-lane vectors would mostly measure empty
// cells, and on some processors they cost two eight-lane operations each. Eight lanes measured
// about a tenth faster on the benchmark's voice.
// clang-format off
#define HWY_DISABLED_TARGETS (HWY_AVX3 | HWY_AVX3_DL)
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "ui/graph/raster/stroke_coverage_kernel.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>
// clang-format on

#include "ui/graph/raster/stroke_coverage_kernel.h"

#include <algorithm>
#include <cmath>

HWY_BEFORE_NAMESPACE();
namespace larkline {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

TouchedCells RaiseTileCoverageImpl(const SegmentPatch& patch, std::uint8_t* HWY_RESTRICT cells) {
  const hn::ScalableTag<float> d;
  const hn::Rebind<std::int32_t, decltype(d)> di;
  const hn::Rebind<std::uint8_t, decltype(d)> du8;
  const int lanes = static_cast<int>(hn::Lanes(d));  // 4 or 8 (1 without SIMD): within a row's 32 cells
  const auto zero = hn::Zero(d);
  const auto one = hn::Set(d, 1.0f);
  const auto dx = hn::Set(d, patch.dx);
  const auto dy = hn::Set(d, patch.dy);
  const auto inverse = hn::Set(d, patch.inverseLengthSquared);
  const auto reach = hn::Set(d, patch.reach);
  const auto scale = hn::Set(d, 255.0f);
  const auto half = hn::Set(d, 0.5f);
  const auto columns = hn::Iota(d, patch.firstX);  // lane k: the centre of cell k
  TouchedCells touched;
  for (int row = patch.firstRow; row <= patch.lastRow; ++row) {
    const float y = patch.firstY + static_cast<float>(row);
    float left = patch.boxLeft;
    float right = patch.boxRight;
    if (patch.sloped) {
      const float crossing = y * patch.slope;
      left = std::max(left, crossing - patch.halfStretch);
      right = std::min(right, crossing + patch.halfStretch);
    }
    // Cells whose centres may lie inside (left, right); clamped before the conversion to int.
    constexpr float kBeyond = kCoverageTileWidth + 1.0f;
    const int from =
        std::max(0, static_cast<int>(std::floor(std::clamp(left - patch.firstX, -1.0f, kBeyond))));
    const int to = std::min(patch.lastColumn,
                            static_cast<int>(std::ceil(std::clamp(right - patch.firstX, -1.0f, kBeyond))));
    if (from > to) continue;
    touched.left = std::min(touched.left, from);
    touched.right = std::max(touched.right, to);
    touched.top = std::min(touched.top, row);
    touched.bottom = row;
    const auto py = hn::Set(d, y);
    const auto pyDy = hn::Set(d, y * patch.dy);
    std::uint8_t* line = cells + row * kCoverageTileWidth;
    // Chunks start at `from`; one that would run past the row's 32 cells moves back inside
    // them instead, measuring a few cells twice (harmless: the larger value is kept).
    for (int start = from;;) {
      const int at = std::min(start, kCoverageTileWidth - lanes);
      const auto px = hn::Add(columns, hn::Set(d, static_cast<float>(at)));
      // The nearest point of the segment, then the distance to it.
      const auto t = hn::Min(hn::Max(hn::Mul(hn::MulAdd(px, dx, pyDy), inverse), zero), one);
      const auto ex = hn::NegMulAdd(t, dx, px);
      const auto ey = hn::NegMulAdd(t, dy, py);
      const auto distance = hn::Sqrt(hn::MulAdd(ex, ex, hn::Mul(ey, ey)));
      const auto coverage = hn::Min(hn::Max(hn::Sub(reach, distance), zero), one);
      const auto levels = hn::DemoteTo(du8, hn::ConvertTo(di, hn::MulAdd(coverage, scale, half)));
      hn::StoreU(hn::Max(hn::LoadU(du8, line + at), levels), du8, line + at);
      if (at + lanes > to) break;
      start = at + lanes;
    }
  }
  return touched;
}

std::int64_t TargetImpl() { return HWY_TARGET; }

}  // namespace HWY_NAMESPACE
}  // namespace larkline
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace larkline {

HWY_EXPORT(RaiseTileCoverageImpl);
HWY_EXPORT(TargetImpl);

TouchedCells raiseTileCoverage(const SegmentPatch& patch, std::uint8_t* cells) {
  return HWY_DYNAMIC_DISPATCH(RaiseTileCoverageImpl)(patch, cells);
}

std::int64_t coverageKernelTarget() { return HWY_DYNAMIC_DISPATCH(TargetImpl)(); }

std::vector<std::int64_t> coverageKernelTargets() {
  std::vector<std::int64_t> targets;
  for (std::int64_t bits = HWY_TARGETS; bits != 0; bits &= bits - 1) targets.push_back(bits & -bits);
  return targets;
}

}  // namespace larkline
#endif  // HWY_ONCE
