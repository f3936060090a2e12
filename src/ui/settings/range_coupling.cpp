/*
 * Sets one bound to the given value and pushes the other only as far as the gap needs:
 * lowerMoved(80, 83) raises the upper bound to 84, lowerMoved(80, 90) leaves it.
 */
#include "ui/settings/range_coupling.h"

#include <algorithm>

namespace larkline {

namespace {
constexpr double kMinGap = 4;
constexpr double kLowest = 30;
constexpr double kHighest = 96;
}  // namespace

RangeBounds lowerMoved(int v, double upper) {
  if (v >= upper - kMinGap) upper = std::min(kHighest, v + kMinGap);
  return {static_cast<double>(v), upper};
}

RangeBounds upperMoved(int v, double lower) {
  if (v <= lower + kMinGap) lower = std::max(kLowest, v - kMinGap);
  return {lower, static_cast<double>(v)};
}

}  // namespace larkline
