#pragma once
// Texts of the graph laid out once and drawn from their glyphs in the pictures that follow:
// the badge and the hover readout often show the same text many pictures running, and
// shaping a text costs more than drawing its glyphs. A text is laid out once per picture at
// most (its width, its box and its glyphs come from one layout) and kept while each picture
// draws it; one that a picture did not draw is forgotten after it, so the cache stays as
// small as what one picture shows.
//
// Drawn from the cache, a text has the pixels QPainter::drawText gives it at the same
// baseline (tests compare them at ratios 1, 1.5 and 2).
//
// Interface thread only.
//
//   GraphTextCache texts;
//   texts.beginPicture();
//   const GraphTextCache::Laid& laid = texts.laid(font, QStringLiteral("A4"));
//   for (const QGlyphRun& run : laid.runs) painter.drawGlyphRun({x, baseline}, run);
#include <QFont>
#include <QGlyphRun>
#include <QRectF>
#include <QString>
#include <cstddef>
#include <map>
#include <tuple>
#include <vector>

namespace larkline {

class GraphTextCache {
 public:
  struct Laid {
    QFont font;
    std::vector<QGlyphRun> runs;  // placed with the baseline's left end at their origin
    double width = 0;             // the advance, as QFontMetricsF::horizontalAdvance
    QRectF bounds;                // as QFontMetricsF::boundingRect, from the left end of the baseline
  };

  // Texts the picture before drew stay; older ones go.
  void beginPicture();
  // The text laid out in the font, from this picture or the one before when it was laid out
  // there in an equal font.
  const Laid& laid(const QFont& font, const QString& text);

  // Texts laid out so far (tests and benchmarks see the cache's use).
  std::size_t layoutCount() const { return layouts_; }

 private:
  // Only the graph's few font settings vary; the font itself is compared on a hit.
  struct Key {
    QString text;
    int pixelSize = 0;
    bool bold = false;
    friend bool operator<(const Key& a, const Key& b) {
      return std::tie(a.pixelSize, a.bold, a.text) < std::tie(b.pixelSize, b.bold, b.text);
    }
  };
  static Laid layOut(const QFont& font, const QString& text);

  std::map<Key, Laid> current_;
  std::map<Key, Laid> previous_;
  std::size_t layouts_ = 0;
};

}  // namespace larkline
