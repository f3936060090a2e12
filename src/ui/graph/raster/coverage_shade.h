#pragma once
// A premultiplied colour at a coverage of 0..255, rounded as the raster engine rounds.
#include <QRgb>

namespace larkline {

constexpr QRgb shadeAtCoverage(QRgb premultiplied, int coverage) {
  const auto scale = [coverage](int channel) { return (channel * coverage + 127) / 255; };
  return qRgba(scale(qRed(premultiplied)), scale(qGreen(premultiplied)), scale(qBlue(premultiplied)),
               scale(qAlpha(premultiplied)));
}

}  // namespace larkline
