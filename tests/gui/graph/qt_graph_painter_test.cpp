// The QPainter side of the graph's drawing: the fast ways it strokes lines and the voice must
// land on the same pixels as the raster engine's own stroker would.
#include "ui/graph/qt_graph_painter.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/notation/pitch_math.h"
#include "ui/graph/graph_layer_cache.h"
#include "ui/graph/graph_renderer.h"
#include "ui/graph/raster/polyline_simplify.h"
#include "ui/graph/raster/round_stroke_mask.h"
#include "ui/graph/raster/stroke_coverage_kernel.h"

namespace larkline {
namespace {

// Checks drawing pixel by pixel: stroke masks against a brute-force distance formula, simplified
// lines against their tolerance, and QtGraphPainter against a plain QPainter or against itself
// with holding back disabled. The painter tests draw one picture into two or three equally sized
// images, let the painters go out of scope, then compare with difference, strayPixels, ink or
// dashesAlong. They call this function first, because Qt expects a QGuiApplication to exist. It is
// built on the first call and shared by later tests; argc and argv are static because the
// application keeps referring to them while it lives.
QGuiApplication& application() {
  static int argc = 1;
  static char name[] = "qt_graph_painter_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  return app;
}

// Projects p onto the line through a and b and clamps the position t to the segment, so beyond an
// end the distance is to that end, which gives round caps. For a = (0, 0), b = (10, 0), p = (13,
// 4), t is 1.3 clamped to 1 and the result is hypot(3, 4) = 5. When a equals b, t stays 0 and
// nothing is divided by zero.
double distanceToSegment(QPointF p, QPointF a, QPointF b) {
  const QPointF ab = b - a;
  const double l2 = QPointF::dotProduct(ab, ab);
  const double t = l2 > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / l2, 0.0, 1.0) : 0.0;
  const QPointF d = p - (a + t * ab);
  return std::hypot(d.x(), d.y());
}

// The coverage every pixel should get, computed the slow way over every segment.
int expectedCoverage(const std::vector<QPointF>& points, double width, int x, int y) {
  // Stays 0 when there are fewer than two points, so a lone point is expected to leave no ink.
  double best = 0;
  const QPointF centre(x + 0.5, y + 0.5);
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    // Coverage falls from 1 to 0 over one pixel centred on the stroke's edge. At width 2.5 it is
    // 1.75 minus the distance: full up to 0.75 from the line, half at 1.25, nothing from 1.75 on.
    // Taking the maximum rather than a sum keeps joints and overlapping segments from counting
    // twice.
    best = std::max(
        best, std::clamp(width / 2 + 0.5 - distanceToSegment(centre, points[i], points[i + 1]), 0.0, 1.0));
  }
  return static_cast<int>(std::lround(best * 255));
}

// Compares the mask with expectedCoverage at each pixel of the case's area. The whole matrix of
// cases is repeated for each kernel target this processor supports, because one kernel can be
// wrong where another is right.
TEST(RoundStrokeMask, CoverageMatchesTheDistanceToTheNearestSegmentEverywhere) {
  struct Case {
    const char* name;
    std::vector<QPointF> points;
    double width;
    QRect area;
  };
  const std::vector<Case> cases{
      {"horizontal", {{3.2, 10.5}, {60.7, 10.5}}, 2.5, {0, 0, 80, 40}},
      {"vertical across tiles", {{20.5, 2}, {20.5, 70}}, 5, {0, 0, 64, 80}},
      {"steep zigzag", {{5, 5}, {7, 40}, {9, 6}, {30, 35}, {30.5, 34}}, 2.5, {0, 0, 48, 48}},
      {"sub-pixel steps",
       {{10, 20}, {10.6, 20.3}, {11.1, 20.9}, {11.7, 21.2}, {12.2, 20.8}},
       5,
       {0, 0, 40, 40}},
      {"area off the origin", {{105, 210}, {140, 230}}, 2.5, {96, 200, 64, 40}},
      {"thin", {{2, 2}, {30, 9}}, 0.8, {0, 0, 40, 16}},
      {"repeated point and reversal", {{10, 10}, {10, 10}, {25, 14}, {12, 13.5}}, 3, {0, 0, 40, 24}},
  };
  // Each SIMD width splits rows into chunks differently: every one this processor runs.
  std::size_t targets = 0;
  // Zero lifts any restriction set earlier, so the next call reports what the processor really
  // supports.
  hwy::SetSupportedTargetsForTest(0);
  const std::int64_t supported = hwy::SupportedTargets();
  for (const std::int64_t target : coverageKernelTargets()) {
    // A kernel may be compiled in for instructions this processor lacks; running it would crash,
    // so it is passed over.
    if ((supported & target) == 0) continue;
    hwy::SetSupportedTargetsForTest(target);
    SCOPED_TRACE(hwy::TargetName(target));
    // Without this check a target that failed to take effect would let the same kernel be tested
    // twice under different names.
    ASSERT_EQ(coverageKernelTarget(), target);
    ++targets;
    for (const Case& c : cases) {
      // A fresh mask for each case, so that no ink from the previous polyline is left in it.
      RoundStrokeMask mask(c.area);
      mask.addPolyline(c.points, c.width);
      int worst = 0;
      for (int y = c.area.top(); y <= c.area.bottom(); ++y) {
        for (int x = c.area.left(); x <= c.area.right(); ++x) {
          worst =
              std::max(worst, std::abs(mask.coverageAt(x, y) - expectedCoverage(c.points, c.width, x, y)));
        }
      }
      // One level of 255 is allowed for the kernel rounding differently from the double arithmetic
      // of the reference.
      EXPECT_LE(worst, 1) << c.name;
    }
  }
  // The target choice is global to the process, so it is released for the tests that run after
  // this one.
  hwy::SetSupportedTargetsForTest(0);
  EXPECT_GE(targets, 2U) << "expected a SIMD target and the portable fallback";
}

// The long line enters and leaves the area on both sides, so the columns just outside, -1 and 20,
// would be fully inked if they were stored. Pixel (10, 10) has its centre 0.5 from the line, well
// inside the half width of 2. Pixel (5, 3) is about 0.7 from the lone point and 6.5 from the line,
// so ink there could come only from a dot drawn for that point.
TEST(RoundStrokeMask, PixelsOutsideTheAreaAreLeftOutAndLonePointsDrawNothing) {
  RoundStrokeMask mask(QRect(0, 0, 20, 20));
  mask.addPolyline(std::vector<QPointF>{{-10, 10}, {30, 10}}, 4);
  mask.addPolyline(std::vector<QPointF>{{5, 3}}, 4);
  EXPECT_EQ(mask.coverageAt(-1, 10), 0);
  EXPECT_EQ(mask.coverageAt(20, 10), 0);
  EXPECT_EQ(mask.coverageAt(10, 10), 255);
  EXPECT_EQ(mask.coverageAt(5, 3), 0);
}

// The widget puts on screen only the tiles a picture drew on, and takes the voice's from the
// mask: a pixel the mask paints outside the areas it names would stay stale on screen.
TEST(RoundStrokeMask, NamesEveryPixelItPaints) {
  application();
  struct Case {
    const char* what;
    std::vector<QPointF> points;
    double width;
    bool sparse;  // the line crosses its box: the named areas must leave most of the box out
  };
  std::vector<QPointF> wobble;
  for (int i = 0; i < 300; ++i) wobble.emplace_back(9 + i * 0.6, 50 + 30 * std::sin(i * 0.21));
  const std::vector<Case> cases = {
      {"a wobbling voice across many tiles", wobble, 5, false},
      {"a long diagonal", {{8, 6}, {190, 120}}, 2.5, true},
      {"a line along a tile edge", {{7, 37}, {180, 37}}, 3, false},
      {"a line leaving the area", {{-20, 60}, {60, 200}}, 4, false},
  };
  const QRect area(7, 5, 190, 118);  // not on the tile grid
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RoundStrokeMask mask(area);
    mask.addPolyline(c.points, c.width);
    QImage image(210, 140, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor("#0d1117"));
    const QImage before = image.copy();
    {
      QPainter painter(&image);
      mask.paint(painter, QColor(88, 166, 255, 230), 1);
    }
    QRegion named;
    int namedPixels = 0;
    for (const QRect& pixels : mask.paintedAreas()) {
      named += pixels;
      namedPixels += pixels.width() * pixels.height();
    }
    int painted = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const bool changed = image.pixel(x, y) != before.pixel(x, y);
        painted += changed ? 1 : 0;
        if (changed || mask.coverageAt(x, y) > 0) {
          ASSERT_TRUE(named.contains(QPoint(x, y))) << "pixel " << x << ", " << y;
        }
      }
    }
    EXPECT_GT(painted, 0);
    const QRect box = named.boundingRect();
    if (c.sparse) {
      EXPECT_LT(namedPixels, box.width() * box.height() / 2);
    }
  }
}

TEST(SimplifyPolyline, KeepsTheEndsAndEveryDroppedPointStaysWithinTheTolerance) {
  // The fixed seed gives the same wobbly curve on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> wobble(-0.3, 0.3);
  std::vector<QPointF> points;
  points.reserve(400);
  for (int i = 0; i < 400; ++i) points.emplace_back(i * 0.57, 100 + 20 * std::sin(i * 0.2) + wobble(random));
  for (const double tolerance : {0.05, 0.1, 0.5}) {
    // The smallest tolerance is below the wobble of up to 0.3 and the largest is above it, so both
    // light and heavy thinning are tried.
    const auto kept = simplifyPolyline(points, tolerance);
    ASSERT_GE(kept.size(), 2U);
    EXPECT_EQ(kept.front(), points.front());
    EXPECT_EQ(kept.back(), points.back());
    EXPECT_LT(kept.size(), points.size());
    // Measures to the nearest kept segment, not to the one that replaced the point. Kept points
    // pass with a distance of zero.
    for (const QPointF& p : points) {
      double nearest = INFINITY;
      for (std::size_t i = 0; i + 1 < kept.size(); ++i)
        nearest = std::min(nearest, distanceToSegment(p, kept[i], kept[i + 1]));
      // The tiny allowance absorbs rounding in the distance calculation, for points that lie right
      // at the tolerance.
      EXPECT_LE(nearest, tolerance + 1e-9);
    }
  }
  const std::vector<QPointF> straight{{0, 0}, {1, 1}, {2, 2}, {3, 3}};
  // Points on a straight line add nothing, so only the two ends may remain.
  EXPECT_EQ(simplifyPolyline(straight, 0.01), (std::vector<QPointF>{{0, 0}, {3, 3}}));
}

// A picture of `width` x `height` CSS pixels at `ratio`, filled with `fill`.
QImage canvas(int width, int height, double ratio, const QColor& fill) {
  QImage image(static_cast<int>(width * ratio), static_cast<int>(height * ratio),
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(fill);
  return image;
}

QImage blank(double ratio) { return canvas(200, 120, ratio, Qt::black); }

// Largest difference of any channel over the image, and the mean over the pixels that differ.
std::pair<int, double> difference(const QImage& a, const QImage& b) {
  int worst = 0;
  double total = 0;
  int count = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      // Reads device pixels, not logical units, and takes both images to be the same size. Alpha
      // is left out of the comparison.
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      const int d = std::max(
          {std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
      worst = std::max(worst, d);
      // Averaging over the differing pixels only keeps a large untouched background from hiding a
      // bad rim. Identical images give {0, 0}.
      if (d > 0) {
        total += d;
        ++count;
      }
    }
  }
  return {worst, count > 0 ? total / count : 0};
}

// Pixels inked solidly (3/4 of the colour or more) in one picture and not at all in the other.
int strayPixels(const QImage& a, const QImage& b, int full) {
  int stray = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const int p = qBlue(a.pixel(x, y));
      const int q = qBlue(b.pixel(x, y));
      // The threshold of three quarters is kept in integers: for full = 0xf8, which is 248, a
      // pixel counts as solid from 186 up. Faint rim pixels missing from the other image are
      // therefore not counted.
      if ((p * 4 >= full * 3 && q == 0) || (q * 4 >= full * 3 && p == 0)) ++stray;
    }
  }
  return stray;
}

// Adds up the blue channel as a measure of inked area. On black, dividing the sum by the colour's
// full blue value gives the area in device pixels, with partly covered pixels counted in
// proportion.
double ink(const QImage& image) {
  double sum = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) sum += qBlue(image.pixel(x, y));
  }
  return sum;
}

// Strokes a path of two separate runs: a wave with a sudden 20 unit step after point 120, for
// sharp joins, and a straight diagonal that crosses it.
TEST(QtGraphPainter, TheVoiceLandsWhereTheRasterEnginesRoundStrokeDoes) {
  application();
  GraphPath path;
  path.moveTo({45, 60});
  for (int i = 1; i < 200; ++i)
    path.lineTo({45 + i * 0.7, 60 + 25 * std::sin(i * 0.15) + (i > 120 ? 20 : 0)});
  path.moveTo({60, 100});
  path.lineTo({120, 20});
  for (const double ratio : {1.0, 2.0}) {
    QImage ours = blank(ratio);
    {
      // The graph painter is declared after the QPainter and so is destroyed before it, while the
      // QPainter is still active. Both are gone before the image is read.
      QPainter painter(&ours);
      QtGraphPainter graph(painter);
      graph.setStroke({.color = QColor(0x38, 0xbd, 0xf8),
                       .width = 2.5,
                       .cap = LineCap::Round,
                       .join = LineJoin::Round,
                       .dashes = {}});
      graph.strokePath(path);
    }
    QImage theirs = blank(ratio);
    {
      QPainter painter(&theirs);
      painter.setRenderHint(QPainter::Antialiasing);
      QPen pen(QColor(0x38, 0xbd, 0xf8), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
      painter.setPen(pen);
      // One call per run, since a single polyline through all the points would join the end of the
      // wave to the start of the diagonal.
      for (const auto& run : path.runs) painter.drawPolyline(run.data(), static_cast<int>(run.size()));
    }
    // The same shape: nothing solid in one is missing from the other, and the amount of ink
    // agrees. The raster engine adds up coverage where its outline overlaps itself, which makes
    // some rim pixels of a bending stroke darker there; so only the totals are compared.
    EXPECT_EQ(strayPixels(ours, theirs, 0xf8), 0) << "ratio " << ratio;
    EXPECT_NEAR(ink(ours) / ink(theirs), 1.0, 0.1) << "ratio " << ratio;
    EXPECT_LE(difference(ours, theirs).second, 40) << "ratio " << ratio;
  }
}

// Compares discs and rings with drawEllipse, then checks their ink against geometry. Most centres
// are fractional, so the rims do not fall neatly on pixel edges.
TEST(QtGraphPainter, MarkersLandWhereTheRasterEnginesEllipsesDo) {
  application();
  struct Marker {
    QPointF centre;
    double radius;
    double ringWidth;  // 0: a filled disc
  };
  const std::vector<Marker> markers{{{60.3, 40.7}, 5, 0},
                                    {{60.3, 40.7}, 9, 2},
                                    {{150, 80.5}, 4, 0},
                                    {{120.5, 30.25}, 9, 1},
                                    {{30, 90}, 2, 0}};
  const QColor colour(0x22, 0xd3, 0xee);
  for (const double ratio : {1.0, 1.5, 2.0}) {
    for (const Marker& marker : markers) {
      QImage ours = blank(ratio);
      {
        QPainter painter(&ours);
        QtGraphPainter graph(painter);
        if (marker.ringWidth > 0) {
          graph.setStroke({.color = colour, .width = marker.ringWidth, .dashes = {}});
          graph.strokeCircle(marker.centre, marker.radius);
        } else {
          graph.fillCircle(marker.centre, marker.radius, colour);
        }
      }
      QImage theirs = blank(ratio);
      {
        QPainter painter(&theirs);
        painter.setRenderHint(QPainter::Antialiasing);
        if (marker.ringWidth > 0) {
          // A QPen stroke is centred on the ellipse, so a ring of radius 9 and width 2 spans radii
          // 8 to 10. With no brush set its inside stays empty.
          painter.setPen(QPen(colour, marker.ringWidth));
        } else {
          painter.setPen(Qt::NoPen);
          painter.setBrush(colour);
        }
        painter.drawEllipse(marker.centre, marker.radius, marker.radius);
      }
      SCOPED_TRACE(testing::Message()
                   << "ratio " << ratio << ", radius " << marker.radius << ", ring " << marker.ringWidth);
      // The raster engine's shape (nothing solid in one is blank in the other, rims close),
      // and the circle's true area in ink: the engine's own rims of a thin ring hold up to a
      // seventh less than that.
      EXPECT_EQ(strayPixels(ours, theirs, 0xee), 0);
      EXPECT_LE(difference(ours, theirs).second, 40);
      // For a ring, 2πrw is exact, being the difference between the outer and inner discs: radius
      // 9 and width 2 give 36π, about 113.1.
      const double area = marker.ringWidth > 0 ? 2 * M_PI * marker.radius * marker.ringWidth
                                               : M_PI * marker.radius * marker.radius;
      // Dividing by 0xee turns ink into device pixels, and dividing by the squared ratio turns
      // those into logical units. A disc of radius 5 has an area of about 78.5, or 314 device
      // pixels at ratio 2.
      EXPECT_NEAR(ink(ours) / 0xee / (ratio * ratio), area, area * 0.03);
    }
  }
}

// Covers horizontal and vertical lines in both directions, with edges on and between pixel
// boundaries. The line at y = 33.25 with width 0.5 spans 33 to 33.5: half of a row at ratio 1, but
// one whole row at ratio 2.
TEST(QtGraphPainter, PlainAxisLinesFillExactlyTheStrokedPixels) {
  application();
  struct Line {
    QPointF from, to;
    double width;
  };
  const std::vector<Line> lines{{{40, 10.5}, {190, 10.5}, 1},   {{40.5, 0}, {40.5, 120}, 1},
                                {{0, 33.25}, {40, 33.25}, 0.5}, {{12.3, 50.7}, {150.9, 50.7}, 1},
                                {{190, 80.5}, {60, 80.5}, 1},   {{99.5, 118}, {99.5, 3}, 2}};
  for (const double ratio : {1.0, 2.0}) {
    QImage ours = blank(ratio);
    QImage theirs = blank(ratio);
    {
      QPainter painter(&ours);
      QtGraphPainter graph(painter);
      QPainter reference(&theirs);
      reference.setRenderHint(QPainter::Antialiasing);
      for (const Line& line : lines) {
        graph.setStroke({.color = QColor(0x4b, 0x55, 0x63), .width = line.width, .dashes = {}});
        graph.strokeLine(line.from, line.to);
        // The flat cap ends the line at its given points. QPen's default square cap would add half
        // the width at each end.
        reference.setPen(QPen(QColor(0x4b, 0x55, 0x63), line.width, Qt::SolidLine, Qt::FlatCap));
        reference.drawLine(line.from, line.to);
      }
    }
    // Rim pixels at the fractional ends may differ by a few levels between the two fillers.
    EXPECT_LE(difference(ours, theirs).first, 16) << "ratio " << ratio;
  }
}

// Runs of inked pixels along one row (or column) of device pixels: the dashes a line shows.
int dashesAlong(const QImage& image, int index, bool row) {
  const int length = row ? image.width() : image.height();
  int runs = 0;
  bool inked = false;
  for (int i = 0; i < length; ++i) {
    const QRgb pixel = row ? image.pixel(i, index) : image.pixel(index, i);
    // With the test's colour a fully covered pixel has green of about 127 (0.83 × 0.6 × 255), so
    // 0x40 asks for roughly half cover. That keeps the faint ends of dashes from bridging a short
    // gap.
    const bool now = qGreen(pixel) >= 0x40;
    // Counts a dash where it begins, so one that is cut off by the image's border still counts.
    if (now && !inked) ++runs;
    inked = now;
  }
  return runs;
}

// Checks both the pixels and the number of dashes, in each direction and with ends in a dash or a
// gap. From 40 to 183 is 143 units, twenty periods of 7 plus 3, so that line stops inside a dash;
// 145.5 units leave 5.5, which is inside a gap.
TEST(QtGraphPainter, DashedAxisLinesShowTheDashesTheRasterEngineStrokes) {
  application();
  struct Line {
    const char* name;
    QPointF from, to;
    std::vector<double> dashes;  // in pixels
    double width = 1;
  };
  // From x = 40 a {4, 3} pattern is in a dash over [40, 44) + 7k and in a gap over [44, 47) + 7k.
  const std::vector<Line> lines{
      {"left to right, ending mid-dash", {40, 60.3}, {183, 60.3}, {4, 3}},
      {"left to right, ending mid-gap", {40, 30.5}, {185.5, 30.5}, {4, 3}},
      {"right to left", {190, 80.7}, {40.3, 80.7}, {3, 3}},
      {"top to bottom, ending mid-dash", {100.5, 0}, {100.5, 118}, {3, 3}},
      {"bottom to top, ending mid-gap", {150.2, 119}, {150.2, 2.5}, {4, 3}},
      {"uneven pattern", {20, 100.5}, {170.4, 100.5}, {5, 2, 1, 2}},
      {"two pixels wide", {30, 50}, {181, 50}, {6, 4}, 2},
  };
  // The colour is translucent so that a pixel painted twice comes out brighter and is noticed.
  const QColor color = QColor::fromRgbF(0.13f, 0.83f, 0.93f, 0.6f);
  for (const double ratio : {1.0, 2.0}) {
    for (const Line& line : lines) {
      QImage ours = blank(ratio);
      QImage theirs = blank(ratio);
      {
        QPainter painter(&ours);
        QtGraphPainter graph(painter);
        graph.setStroke({.color = color, .width = line.width, .dashes = line.dashes});
        graph.strokeLine(line.from, line.to);
      }
      {
        QPainter painter(&theirs);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(color, line.width, Qt::CustomDashLine, Qt::FlatCap);
        QList<qreal> inWidths;  // QPen's unit
        // QPen measures dashes in pen widths, while the stroke style here takes them in pixels:
        // {6, 4} at width 2 becomes {3, 2}.
        for (const double d : line.dashes) inWidths.push_back(d / line.width);
        pen.setDashPattern(inWidths);
        painter.setPen(pen);
        painter.drawLine(line.from, line.to);
      }
      EXPECT_LE(difference(ours, theirs).first, 16) << line.name << ", ratio " << ratio;
      const bool horizontal = line.from.y() == line.to.y();
      // The device row or column that holds the line's centre: y = 60.3 at ratio 2 is 120.6, so
      // row 120. This row has enough cover for dashesAlong to see the dashes.
      const int across = static_cast<int>(std::floor((horizontal ? line.from.y() : line.from.x()) * ratio));
      const int shown = dashesAlong(ours, across, horizontal);
      // Equal counts alone would also hold if both images were empty or both lines were solid,
      // which would give 0 or 1.
      EXPECT_GT(shown, 10) << line.name << ", ratio " << ratio;
      EXPECT_EQ(shown, dashesAlong(theirs, across, horizontal)) << line.name << ", ratio " << ratio;
    }
  }
}

// Forwards to a QtGraphPainter kept under a clip wider than the image, which changes no pixel
// but keeps it from holding anything back: the picture as drawn call by call.
class DrawnInOrder final : public GraphPainter {
 public:
  // The clip has to be set before the first drawing call, or that call could already be held back.
  explicit DrawnInOrder(QPainter& painter) : painter_(painter) { painter_.setClip(kEverywhere); }

  void fillRect(const QRectF& rect, const QColor& color) override { painter_.fillRect(rect, color); }
  void setStroke(const StrokeStyle& style) override { painter_.setStroke(style); }
  void strokeLine(QPointF from, QPointF to) override { painter_.strokeLine(from, to); }
  void strokePath(const GraphPath& path) override { painter_.strokePath(path); }
  void fillCircle(QPointF centre, double radius, const QColor& color) override {
    painter_.fillCircle(centre, radius, color);
  }
  void strokeCircle(QPointF centre, double radius) override { painter_.strokeCircle(centre, radius); }
  void setOpacity(double opacity) override { painter_.setOpacity(opacity); }
  void setClip(const QRectF& rect) override { painter_.setClip(rect); }
  // Goes back to the wide clip instead of removing it, since without a clip the wrapped painter
  // could start holding back again.
  void clearClip() override { painter_.setClip(kEverywhere); }
  void setFont(const GraphFont& font) override { painter_.setFont(font); }
  double textWidth(const std::string& text) override { return painter_.textWidth(text); }
  void fillText(QPointF at, const std::string& text, const QColor& color) override {
    painter_.fillText(at, text, color);
  }

 private:
  // Reaches from -100 to 9900 both ways, well past the largest picture drawn here, 301 × 181.
  static constexpr QRectF kEverywhere{-100, -100, 10000, 10000};
  QtGraphPainter painter_;
};

// One step of a drawing, done the same way through QtGraphPainter and straight on a QPainter.
struct Step {
  // The kind decides which fields count: a fill reads rect and color, a clip reads rect, an
  // opacity reads opacity, and clearing the clip reads none.
  enum class Kind { Fill, Clip, ClearClip, Opacity };
  Kind kind;
  QRectF rect;
  QColor color;
  double opacity = 1;
};

Step fill(QRectF rect, QColor color) { return {Step::Kind::Fill, rect, color}; }
Step clip(QRectF rect) { return {Step::Kind::Clip, rect, {}}; }
Step clearClip() { return {Step::Kind::ClearClip, {}, {}}; }
Step opacity(double value) { return {Step::Kind::Opacity, {}, {}, value}; }

// Replays the steps in order through the GraphPainter interface, so the same list drives both
// QtGraphPainter and DrawnInOrder. Clip and opacity stay in force for later steps until another
// step changes them.
void draw(const std::vector<Step>& steps, GraphPainter& painter) {
  for (const Step& step : steps) {
    switch (step.kind) {
      case Step::Kind::Fill:
        painter.fillRect(step.rect, step.color);
        break;
      case Step::Kind::Clip:
        painter.setClip(step.rect);
        break;
      case Step::Kind::ClearClip:
        painter.clearClip();
        break;
      case Step::Kind::Opacity:
        painter.setOpacity(step.opacity);
        break;
    }
  }
}

// The reference version, using plain QPainter calls. It must mirror the other overload step for
// step, or the comparison would be between two different pictures.
void draw(const std::vector<Step>& steps, QPainter& painter) {
  // Without antialiasing QPainter would snap fractional edges to whole pixels instead of blending
  // them.
  painter.setRenderHint(QPainter::Antialiasing);
  for (const Step& step : steps) {
    switch (step.kind) {
      case Step::Kind::Fill:
        painter.fillRect(step.rect, step.color);
        break;
      case Step::Kind::Clip:
        // Replaces the previous clip rather than intersecting with it.
        painter.setClipRect(step.rect);
        break;
      case Step::Kind::ClearClip:
        painter.setClipping(false);
        break;
      case Step::Kind::Opacity:
        painter.setOpacity(step.opacity);
        break;
    }
  }
}

// 201 × 121 CSS pixels: at ratio 1.5 the image ends half a CSS pixel short of the background.
QImage stale(double ratio) {
  return canvas(201, 121, ratio, QColor(0xff, 0x00, 0xc0));  // left over from before: must not show anywhere
}

// Draws each list three ways: through QtGraphPainter, through the same painter kept from holding
// back, and straight on QPainter. The leftover colour in the images would show through wherever
// the background was skipped but still needed.
TEST(QtGraphPainter, AHeldBackBackgroundLeavesTheSamePixelsAsFillingItFirst) {
  application();
  const QColor bg(0x16, 0x1b, 0x22);
  const QColor band(0x0d, 0x11, 0x17);
  const QColor other(0x60, 0xa0, 0x30);
  const QColor strip(0xe5, 0xe7, 0xeb);
  const QColor translucent = QColor::fromRgbF(0.13f, 0.83f, 0.93f, 0.5f);
  const QRectF whole(0, 0, 201, 121);
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // Each list starts by filling the whole picture. Fractional edges matter because they blend with
  // what lies beneath: at ratio 1 a band starting at 10.3 covers 0.7 of row 10, and the other 0.3
  // must be background. At the shared edge 42.7 the order counts too: 0.7 band over background,
  // then 0.3 of the next colour on top, leaves 0.49 band, 0.21 background and 0.3 of the new
  // colour.
  const std::vector<Case> cases{
      {"bands with fractional edges, then the strip",
       {fill(whole, bg), fill({0, 10.3, 201, 12.4}, band), fill({0, 40.25, 201, 12.35}, band),
        fill({0, 70.7, 201, 0.4}, band), fill({0, 0, 40, 121}, strip), fill({0, 33.3, 24, 9.9}, band),
        fill({150.5, 100.5, 80, 40}, other)}},
      {"rectangles sharing a fractional edge",
       {fill(whole, bg), fill({0, 30.4, 201, 12.3}, band), fill({0, 42.7, 201, 10}, other),
        fill({50.3, 60.6, 30.2, 20.1}, other), fill({80.5, 60.6, 30, 20.1}, band),
        fill({80.5, 80.7, 30, 10}, strip)}},
      {"a translucent fill while the background is held back",
       {fill(whole, bg), fill({0, 10.3, 201, 12.4}, band), fill({20.2, 5.5, 60.3, 40.6}, translucent),
        fill({0, 40.25, 201, 12.35}, band)}},
      {"a clip set while the background is held back",
       {fill(whole, bg), fill({0, 10.3, 201, 12.4}, band), clip({30.5, 20.2, 100.3, 60.7}),
        fill({0, 15.6, 201, 30.1}, other), clearClip(), fill({0, 70.7, 201, 7.7}, band)}},
      {"an opacity set while the background is held back",
       {fill(whole, bg), fill({0, 10.3, 201, 12.4}, band), opacity(0.5), fill({10.5, 0, 50.2, 121}, other),
        opacity(1), fill({0, 50.25, 201, 12.35}, band)}},
      {"a second background hides the first",
       {fill(whole, bg), fill({0, 10.3, 201, 12.4}, band), fill({-3, -2.5, 210, 130}, other),
        fill({0, 60.3, 201, 12.4}, band)}},
      {"only the background", {fill(whole, bg)}},
  };
  for (const double ratio : {1.0, 1.5, 2.0}) {
    for (const Case& c : cases) {
      QImage ours = stale(ratio);
      QImage inOrder = stale(ratio);
      QImage plain = stale(ratio);
      {
        QPainter painter(&ours);
        QtGraphPainter graph(painter);
        draw(c.steps, graph);
      }
      {
        QPainter painter(&inOrder);
        DrawnInOrder graph(painter);
        draw(c.steps, graph);
      }
      {
        QPainter painter(&plain);
        draw(c.steps, painter);
      }
      // No difference is allowed, since holding back changes when the background is painted but
      // must not change the result.
      EXPECT_EQ(difference(ours, inOrder).first, 0) << c.name << ", ratio " << ratio;
      // Where a rectangle's edge lands on a device pixel only after rounding (24 × 1.5), the
      // raster engine's own antialiased fill leaves that column a level short of full cover,
      // while QtGraphPainter fills it whole.
      EXPECT_LE(difference(ours, plain).first, 1) << c.name << ", ratio " << ratio;
    }
  }
}

// A text laid out once and drawn from its glyphs has the pixels drawText gives it, at every
// ratio, size and script the graph uses and wherever it starts between pixels; drawn again
// in the next picture it comes from the cache, and a text left out of one picture is laid
// out anew.
TEST(QtGraphPainter, TextFromTheCacheHasThePixelsOfTextDrawnAnew) {
  application();
  const std::vector<std::string> texts = {
      "C4", "A#4", "Fis5", "\u30c9\u266f4", "C#4 -11\u00a2 \u00b7 275.5Hz", "B3 +0\u00a2 \u00b7 246.9Hz"};
  std::mt19937 random(7);
  std::uniform_real_distribution<double> between(0, 1);
  for (const double ratio : {1.0, 1.5, 2.0}) {
    GraphLayerCache cache;
    for (int picture = 0; picture < 3; ++picture) {
      QImage ours = canvas(240, 90, ratio, QColor(0x22, 0xd3, 0xee));
      QImage theirs = ours;
      QPainter ourPainter(&ours);
      QPainter theirPainter(&theirs);
      QtGraphPainter cached(ourPainter, &cache);
      QtGraphPainter anew(theirPainter);
      double y = 12;
      for (const GraphFont& font :
           {GraphFont{.bold = false, .pixelSize = 10}, GraphFont{.bold = true, .pixelSize = 11},
            GraphFont{.bold = true, .pixelSize = 12}}) {
        for (QtGraphPainter* graph : {&cached, &anew}) graph->setFont(font);
        for (std::size_t i = 0; i < texts.size(); ++i) {
          // The second picture leaves the last text out: the third lays it out again.
          if (picture == 1 && i + 1 == texts.size()) continue;
          const QPointF at(3 + 150 * static_cast<double>(i % 2) + between(random) * 20, y + between(random));
          EXPECT_EQ(cached.textWidth(texts[i]), anew.textWidth(texts[i])) << texts[i];
          for (QtGraphPainter* graph : {&cached, &anew})
            graph->fillText(at, texts[i], QColor(0x0d, 0x11, 0x17));
          if (i % 2 == 1) y += 4.5;
        }
      }
      cached.flush();
      anew.flush();
      ourPainter.end();
      theirPainter.end();
      EXPECT_EQ(difference(ours, theirs).first, 0) << "ratio " << ratio << ", picture " << picture;
    }
    // Each text once per font, and the one left out once more.
    EXPECT_EQ(cache.texts().layoutCount(), 3 * texts.size() + 3) << "ratio " << ratio;
  }
}

TEST(QtGraphPainter, AWholePictureComesOutAsDrawnCallByCall) {
  application();
  std::vector<PitchFrame> frames;
  for (int i = 0; i < 400; ++i) {
    const double t = i * 0.016;
    frames.push_back({.hz = midiToHz(62 + 4 * std::sin(t * 1.7)),
                      .confidence = 0.9,
                      .voiced = std::fmod(t, 2.0) < 1.8,
                      .timestamp = t});
  }
  const double end = frames.back().timestamp;
  const std::vector<ReferencePress> presses{{.id = 1, .midi = 60, .startTime = end - 4, .duration = 2},
                                            {.id = 2, .midi = 64, .startTime = end - 1.5, .duration = 9}};
  const GraphScene scene{
      .geometry = {.width = 301, .height = 181, .lower = 55, .upper = 70.5, .seconds = 6, .anchorTime = end},
      .frames = frames,
      .presses = presses,
      .hoverX = 200.0,
  };
  for (const double ratio : {1.0, 1.5, 2.0}) {
    QImage ours = canvas(301, 181, ratio, QColor(0xff, 0x00, 0xc0));
    QImage theirs = ours;
    {
      QPainter painter(&ours);
      QtGraphPainter graph(painter);
      drawGraph(graph, scene);
    }
    {
      QPainter painter(&theirs);
      DrawnInOrder graph(painter);
      drawGraph(graph, scene);
    }
    EXPECT_EQ(difference(ours, theirs).first, 0) << "ratio " << ratio;
  }
}

}  // namespace
}  // namespace larkline
