#pragma once
// The tiles of a surface that a picture drew on outside its still layers, in device pixels.
// A picture whose still layers come from the same GraphBackground as the picture before can
// differ from it only where either of the two drew anything else, so the widget puts only
// those tiles on screen.
//
// A value; interface thread only.
//
//   TouchedTiles touched(surface.size());
//   touched.add(QRect(10, 10, 5, 5));
//   widget.update(touched.region() | before.region());
#include <QRect>
#include <QRegion>
#include <QSize>
#include <cstdint>
#include <vector>

namespace larkline {

class TouchedTiles {
 public:
  static constexpr int kTile = 32;  // device pixels a side

  explicit TouchedTiles(QSize surface = {});

  // Marks every tile the rectangle reaches; what lies beyond the surface is ignored.
  void add(const QRect& devicePixels);
  // The touched tiles, cut to the surface.
  QRegion region() const;

 private:
  QSize surface_;
  int columns_ = 0;
  int rows_ = 0;
  std::vector<std::uint8_t> touched_;  // row by row
};

}  // namespace larkline
