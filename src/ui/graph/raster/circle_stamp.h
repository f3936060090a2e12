#pragma once
// A disc or a ring rasterised by distance into a small image, for the graph's markers: every
// device pixel gets the coverage of the ring's outline (1 inside, fading over one pixel at its
// edges). The raster engine strokes even a small circle by flattening Bézier curves and
// filling the outline, several times the cost of measuring the few hundred pixels directly.
//
// Interface thread only.
//
//   const CircleStamp ring = stampCircle(centre, 18, 2, colour);   // device pixels
//   painter.drawImage(ring.topLeft, ring.image);                   // at one logical px per device px
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QPointF>

namespace larkline {

struct CircleStamp {
  QImage image;    // premultiplied ARGB, transparent where the circle is not
  QPoint topLeft;  // the image's first pixel on the device
};

// The ring whose middle lies at `radius` from the centre, `width` wide; with radius 0 and width
// 2r, a disc of radius r. All in device pixels.
CircleStamp stampCircle(QPointF centre, double radius, double width, const QColor& colour);

}  // namespace larkline
