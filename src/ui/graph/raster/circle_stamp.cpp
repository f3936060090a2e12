/*
 * Sizes a pixel box around the outline, then turns each pixel centre's distance from the ring's
 * middle line into a coverage and that into a premultiplied shade.
 */
#include "ui/graph/raster/circle_stamp.h"

#include <algorithm>
#include <cmath>

#include "ui/graph/raster/coverage_shade.h"

namespace larkline {

CircleStamp stampCircle(QPointF centre, double radius, double width, const QColor& colour) {
  const double half = width / 2;
  const double reach = radius + half + 0.5;  // pixel centres beyond it get nothing
  const QPoint topLeft(static_cast<int>(std::floor(centre.x() - reach)),
                       static_cast<int>(std::floor(centre.y() - reach)));
  const QPoint bottomRight(static_cast<int>(std::ceil(centre.x() + reach)),
                           static_cast<int>(std::ceil(centre.y() + reach)));
  // QImage leaves new pixels uninitialised; the loops below write every one, zero coverage
  // included, so no clearing is needed.
  CircleStamp stamp{.image = QImage(bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y(),
                                    QImage::Format_ARGB32_Premultiplied),
                    .topLeft = topLeft};
  if (stamp.image.isNull()) return stamp;
  const QRgb full = qPremultiply(colour.rgba());
  for (int y = 0; y < stamp.image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(stamp.image.scanLine(y));
    const double dy = topLeft.y() + y + 0.5 - centre.y();
    for (int x = 0; x < stamp.image.width(); ++x) {
      const double dx = topLeft.x() + x + 0.5 - centre.x();
      const double fromMiddle = std::abs(std::hypot(dx, dy) - radius);
      // For a disc of width 4, half is 2: a pixel centre 1.5 away gets 1, one 2.25 away 0.25 (64
      // of 255), one 2.5 away 0.
      const double coverage = std::clamp(half + 0.5 - fromMiddle, 0.0, 1.0);
      line[x] = shadeAtCoverage(full, static_cast<int>(std::lround(coverage * 255)));
    }
  }
  return stamp;
}

}  // namespace larkline
