#include "ui/graph/polyline_simplify.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace larkline {

namespace {

// Squared distance from p to the segment a–b (to a itself when the segment has no length).
double squaredDistanceToSegment(QPointF p, QPointF a, QPointF b) {
  const QPointF ab = b - a;
  const double lengthSquared = QPointF::dotProduct(ab, ab);
  double t = 0;
  if (lengthSquared > 0) t = std::clamp(QPointF::dotProduct(p - a, ab) / lengthSquared, 0.0, 1.0);
  const QPointF nearest = a + t * ab;
  const QPointF away = p - nearest;
  return QPointF::dotProduct(away, away);
}

}  // namespace

std::vector<QPointF> simplifyPolyline(std::span<const QPointF> points, double tolerance) {
  if (points.size() <= 2) return {points.begin(), points.end()};
  std::vector<bool> keep(points.size(), false);
  keep.front() = true;
  keep.back() = true;
  // An explicit stack: a long run must not recurse thousands deep.
  std::vector<std::pair<std::size_t, std::size_t>> spans{{0, points.size() - 1}};
  while (!spans.empty()) {
    const auto [first, last] = spans.back();
    spans.pop_back();
    double farthest = -1;
    std::size_t split = first;
    for (std::size_t i = first + 1; i < last; ++i) {
      const double d = squaredDistanceToSegment(points[i], points[first], points[last]);
      if (d > farthest) {
        farthest = d;
        split = i;
      }
    }
    if (farthest > tolerance * tolerance) {
      keep[split] = true;
      spans.emplace_back(first, split);
      spans.emplace_back(split, last);
    }
  }
  std::vector<QPointF> kept;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (keep[i]) kept.push_back(points[i]);
  }
  return kept;
}

}  // namespace larkline
