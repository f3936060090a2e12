#include "ui/graph/raster/polyline_simplify.h"

#include <utility>

namespace larkline {

namespace {

// The squared distances from points to the segment a–b, all multiplied by the segment's squared
// length (when it has one), so that the loop over a span's points needs no division; their order
// and their comparison with a squared tolerance scaled the same way are unchanged.
class ScaledDistance {
 public:
  ScaledDistance(QPointF a, QPointF b)
      : a_(a), b_(b), ab_(b - a), lengthSquared_(QPointF::dotProduct(ab_, ab_)) {}

  double operator()(QPointF p) const {
    const QPointF ap = p - a_;
    if (lengthSquared_ == 0) return QPointF::dotProduct(ap, ap);
    const double along = QPointF::dotProduct(ap, ab_);
    if (along <= 0) return QPointF::dotProduct(ap, ap) * lengthSquared_;
    if (along >= lengthSquared_) {
      const QPointF bp = p - b_;
      return QPointF::dotProduct(bp, bp) * lengthSquared_;
    }
    const double across = ap.x() * ab_.y() - ap.y() * ab_.x();
    return across * across;
  }

  double scale() const { return lengthSquared_ > 0 ? lengthSquared_ : 1; }

 private:
  QPointF a_;
  QPointF b_;
  QPointF ab_;
  double lengthSquared_;
};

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
    const ScaledDistance distance(points[first], points[last]);
    double farthest = -1;
    std::size_t split = first;
    for (std::size_t i = first + 1; i < last; ++i) {
      const double d = distance(points[i]);
      if (d > farthest) {
        farthest = d;
        split = i;
      }
    }
    if (farthest > tolerance * tolerance * distance.scale()) {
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
