#pragma once
// The still layers of the latest picture a widget drew, in device pixels, with what they were
// drawn from, so that the next picture with an equal GraphBackground copies them instead of
// drawing them again (QtGraphPainter asks and stores); and the texts its latest pictures laid
// out (GraphTextCache).
//
// Interface thread only.
//
//   GraphLayerCache cache;                       // lives as long as the widget's surface
//   QtGraphPainter graphPainter(painter, &cache);
//   drawGraph(graphPainter, scene);              // the first picture draws and keeps the layers
#include <QImage>
#include <QRect>
#include <array>
#include <cstdint>
#include <optional>

#include "ui/graph/graph_background.h"
#include "ui/graph/graph_text_cache.h"

namespace larkline {

class GraphLayerCache {
 public:
  // Everything a kept layer's pixels depend on: what it was drawn from, the pixel ratio, the
  // surface it was drawn on and the pixels it covers there.
  struct Key {
    GraphBackground background;
    double ratio = 1;
    QSize surface;
    QRect pixels;

    friend bool operator==(const Key&, const Key&) = default;
  };

  // The layer's pixels when they were kept under an equal key; none otherwise.
  const QImage* find(StillLayer layer, const Key& key) const;
  void keep(StillLayer layer, const Key& key, QImage pixels);
  void clear();

  GraphTextCache& texts() { return texts_; }

  // How often a layer was drawn and kept: a measure of the cache's use for tests and benchmarks.
  std::uint64_t keptCount() const { return kept_; }

 private:
  struct Entry {
    Key key;
    QImage pixels;
  };
  static std::size_t slot(StillLayer layer) { return static_cast<std::size_t>(layer); }

  std::array<std::optional<Entry>, 2> entries_;
  std::uint64_t kept_ = 0;
  GraphTextCache texts_;
};

}  // namespace larkline
