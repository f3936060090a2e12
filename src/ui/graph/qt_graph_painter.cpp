#include "ui/graph/qt_graph_painter.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numeric>

#include "control/log/log.h"
#include "ui/graph/raster/circle_stamp.h"
#include "ui/graph/raster/polyline_simplify.h"
#include "ui/graph/raster/round_stroke_mask.h"

namespace larkline {

namespace {

constexpr double kSimplifyDevicePixels = 0.1;
// A kept layer larger than this is drawn again rather than copied: a copy reads and writes
// every pixel where the grid's fill only writes. Measured with bench_graph (1100 x 720): at
// ratio 1 (0.8 Mpx) the copy saved 0.25 ms a picture, at ratio 2 (3.2 Mpx) it cost 0.25 ms more.
constexpr qint64 kMaxCopiedPixels = 2'000'000;
// Text positions are fixed-point numbers in 64ths of a pixel.
constexpr double kTextGrid = 64;
// Coordinates this close to a pixel edge count as on it (mapping through the ratio rounds).
constexpr double kOnEdge = 1e-6;

bool scalesOnly(const QTransform& toDevice) {
  return toDevice.type() <= QTransform::TxScale && toDevice.m11() > 0 && toDevice.m22() > 0;
}

// The distance rasterisers need a circle to stay a circle on the device.
bool scalesUniformly(const QTransform& toDevice) {
  return scalesOnly(toDevice) && toDevice.m11() == toDevice.m22();
}

double snapUp(double v) { return std::abs(v - std::round(v)) < kOnEdge ? std::round(v) : std::ceil(v); }
double snapDown(double v) { return std::abs(v - std::round(v)) < kOnEdge ? std::round(v) : std::floor(v); }

// A pixel edge as an int, kept a pixel beyond the surface so that far-off rectangles cannot
// overflow.
int pixelEdge(double v, const QRect& surface) {
  return static_cast<int>(std::clamp(v, surface.left() - 1.0, surface.right() + 2.0));
}

// Device pixels a rectangle touches at all, within the surface.
QRect touchedPixels(const QRectF& device, const QRect& surface) {
  const int left = pixelEdge(std::floor(device.left()), surface);
  const int top = pixelEdge(std::floor(device.top()), surface);
  const int right = pixelEdge(std::ceil(device.right()), surface);
  const int bottom = pixelEdge(std::ceil(device.bottom()), surface);
  return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)) & surface;
}

}  // namespace

QtGraphPainter::QtGraphPainter(QPainter& painter, GraphLayerCache* cache, TouchedTiles* touched)
    : painter_(painter),
      font_(QFontDatabase::systemFont(QFontDatabase::GeneralFont)),
      cache_(cache),
      texts_(cache != nullptr ? &cache->texts() : nullptr),
      touched_(touched) {
  if (texts_ != nullptr) texts_->beginPicture();
  painter_.setRenderHint(QPainter::Antialiasing, true);
  painter_.setRenderHint(QPainter::TextAntialiasing, true);
  painter_.setBrush(Qt::NoBrush);
}

QtGraphPainter::~QtGraphPainter() {
  if (painter_.isActive()) {
    flush();
  } else if (background_) {
    logWarning("QtGraphPainter", "the painter ended before the background was drawn");
  }
}

std::optional<QRect> QtGraphPainter::deviceSurface() const {
  const QPaintDevice* device = painter_.device();
  if (device == nullptr || device->devType() != QInternal::Image) return std::nullopt;
  return static_cast<const QImage*>(device)->rect();
}

bool QtGraphPainter::fillsOpaquely(const QColor& color) const {
  return color.isValid() && color.rgba64().isOpaque() && painter_.opacity() == 1 && !painter_.hasClipping() &&
         painter_.compositionMode() == QPainter::CompositionMode_SourceOver &&
         scalesOnly(painter_.deviceTransform());
}

void QtGraphPainter::fillRect(const QRectF& rect, const QColor& color) {
  noteDrawn(rect);
  if (fillsOpaquely(color)) {
    const std::optional<QRect> surface = deviceSurface();
    const QTransform toDevice = painter_.deviceTransform();
    const QRectF device = toDevice.mapRect(rect.normalized());
    if (surface && device.adjusted(-kOnEdge, -kOnEdge, kOnEdge, kOnEdge).contains(QRectF(*surface))) {
      noteOpaque(*surface);
      // Hides everything drawn before, a background held back included.
      background_ = PendingBackground{.color = color, .toDevice = toDevice, .surface = *surface, .done = {}};
      return;
    }
    if (background_ && toDevice == background_->toDevice) {
      fillRectNow(rect, color);
      return;
    }
  }
  flush();
  fillRectNow(rect, color);
}

void QtGraphPainter::fillRectNow(const QRectF& rect, const QColor& color) {
  // With antialiasing on, the raster engine sends every rectangle through its scan converter,
  // one span per row; a tall thin rectangle (a second line) then costs more than the whole
  // background. The part of a rectangle whose edges fall on device pixels looks the same
  // without antialiasing and is filled row by row directly; only the fractional rims, whose
  // pixels it covers in part, go through the scan converter. Each pixel lies in one piece
  // and gets the coverage it would get from the whole.
  const QTransform& toDevice = painter_.deviceTransform();
  if (!scalesOnly(toDevice)) {
    flush();
    painter_.fillRect(rect, color);
    return;
  }
  const QRectF device = toDevice.mapRect(rect.normalized());
  const double left = snapUp(device.left());
  const double top = snapUp(device.top());
  const double right = snapDown(device.right());
  const double bottom = snapDown(device.bottom());
  const bool hasInterior = left < right && top < bottom;
  if (background_) {
    // Over a held-back background (an opaque fill, no clip, full opacity): the interior
    // replaces its pixels, and the rims blend over the background, which their pixels get
    // first unless something drawn since already covers them.
    const QRect touched = touchedPixels(device, background_->surface);
    QRegion rims(touched);
    if (hasInterior) {
      const QRect& surface = background_->surface;
      rims -= QRect(QPoint(pixelEdge(left, surface), pixelEdge(top, surface)),
                    QPoint(pixelEdge(right, surface) - 1, pixelEdge(bottom, surface) - 1));
    }
    fillDevicePixels(rims - background_->done, background_->color);
    background_->done += touched;
  }
  if (!hasInterior) {
    painter_.fillRect(rect, color);  // thinner than a pixel: all rim
    return;
  }
  const QTransform toLogical = toDevice.inverted();
  const auto fillDevice = [&](double x0, double y0, double x1, double y1) {
    if (x1 > x0 && y1 > y0)
      painter_.fillRect(toLogical.mapRect(QRectF(QPointF(x0, y0), QPointF(x1, y1))), color);
  };
  fillDevice(device.left(), device.top(), device.right(), top);        // top rim, corners included
  fillDevice(device.left(), bottom, device.right(), device.bottom());  // bottom rim
  fillDevice(device.left(), top, left, bottom);                        // left rim
  fillDevice(right, top, device.right(), bottom);                      // right rim
  painter_.setRenderHint(QPainter::Antialiasing, false);
  fillDevice(left, top, right, bottom);
  painter_.setRenderHint(QPainter::Antialiasing, true);
  if (open_ && fillsOpaquely(color)) {
    const QRect surface(QPoint(0, 0), open_->key.surface);
    noteOpaque(QRect(QPoint(pixelEdge(left, surface), pixelEdge(top, surface)),
                     QPoint(pixelEdge(right, surface) - 1, pixelEdge(bottom, surface) - 1)));
  }
}

void QtGraphPainter::fillDevicePixels(const QRegion& region, const QColor& color) {
  // Whole device pixels look the same without antialiasing, which skips the scan converter.
  if (region.isEmpty()) return;
  const QTransform toLogical = painter_.deviceTransform().inverted();
  painter_.setRenderHint(QPainter::Antialiasing, false);
  for (const QRect& pixels : region) painter_.fillRect(toLogical.mapRect(QRectF(pixels)), color);
  painter_.setRenderHint(QPainter::Antialiasing, true);
}

void QtGraphPainter::flush() {
  if (!background_) return;
  const PendingBackground pending = std::move(*background_);
  background_.reset();
  fillDevicePixels(QRegion(pending.surface) - pending.done, pending.color);
}

void QtGraphPainter::setStroke(const StrokeStyle& style) {
  pen_ = QPen(style.color, style.width);
  pen_.setCapStyle(style.cap == LineCap::Round ? Qt::RoundCap : Qt::FlatCap);
  pen_.setJoinStyle(style.join == LineJoin::Round ? Qt::RoundJoin : Qt::MiterJoin);
  dashes_ = style.dashes;
  if (!style.dashes.empty()) {
    // QPen counts dashes in pen widths; the graph gives them in pixels.
    QList<qreal> pattern;
    for (const double d : style.dashes) pattern.push_back(d / style.width);
    pen_.setDashPattern(pattern);
  }
  painter_.setPen(pen_);
}

void QtGraphPainter::strokeLine(QPointF from, QPointF to) {
  flush();
  if (countsDrawn()) {
    const double half = pen_.widthF() / 2;
    noteDrawn(QRectF(from, to).normalized().adjusted(-half, -half, half, half));
  }
  // A butt-capped line along an axis covers exactly a rectangle, a dashed one a row of them,
  // and the raster engine fills rectangles far faster than it strokes (the grid is about a
  // hundred full-width lines; a dashed line one pixel wide goes through its slow thin-line
  // stroker at ratio 1).
  const bool alongAnAxis = pen_.capStyle() == Qt::FlatCap && (from.x() == to.x() || from.y() == to.y());
  if (alongAnAxis && pen_.style() == Qt::SolidLine) {
    const double half = pen_.widthF() / 2;
    if (from.y() == to.y()) {
      const auto [left, right] = std::minmax({from.x(), to.x()});
      fillRectNow(QRectF(left, from.y() - half, right - left, 2 * half), pen_.color());
    } else {
      const auto [top, bottom] = std::minmax({from.y(), to.y()});
      fillRectNow(QRectF(from.x() - half, top, 2 * half, bottom - top), pen_.color());
    }
    return;
  }
  // A pen under a pixel wide goes to the raster engine's thin-line stroker, which counts its
  // dashes in widths of a whole pixel, longer than asked; such lines stay with it, as before.
  const bool dashedAsQtDoes = pen_.widthF() >= 1 && dashes_.size() % 2 == 0 &&
                              std::ranges::all_of(dashes_, [](double d) { return d >= 0; }) &&
                              std::accumulate(dashes_.begin(), dashes_.end(), 0.0) > 0;
  if (alongAnAxis && pen_.style() == Qt::CustomDashLine && dashedAsQtDoes) {
    strokeDashedAxisLine(from, to);
    return;
  }
  painter_.setBrush(Qt::NoBrush);
  painter_.drawLine(from, to);
}

void QtGraphPainter::strokeDashedAxisLine(QPointF from, QPointF to) {
  // As with QPen, the pattern starts at `from` whichever way the line runs, and the dash that
  // runs past `to` is cut there. The dashes are a few pixels each: filled whole in one call,
  // without the split into rims and interior that pays off only for large rectangles.
  const double length = std::abs(to.x() - from.x()) + std::abs(to.y() - from.y());  // one is 0
  const QPointF direction = (to - from) / length;
  const bool horizontal = from.y() == to.y();
  const double half = pen_.widthF() / 2;
  std::vector<QRectF> dashes;
  double at = 0;
  for (std::size_t i = 0; at < length; i = (i + 1) % dashes_.size()) {
    const double end = std::min(at + dashes_[i], length);
    if (i % 2 == 0 && end > at) {
      const QPointF a = from + direction * at;
      const QPointF b = from + direction * end;
      dashes.push_back(horizontal ? QRectF(QPointF(std::min(a.x(), b.x()), from.y() - half),
                                           QPointF(std::max(a.x(), b.x()), from.y() + half))
                                  : QRectF(QPointF(from.x() - half, std::min(a.y(), b.y())),
                                           QPointF(from.x() + half, std::max(a.y(), b.y()))));
    }
    at += dashes_[i];
  }
  painter_.setPen(Qt::NoPen);
  painter_.setBrush(pen_.color());
  painter_.drawRects(dashes.data(), static_cast<int>(dashes.size()));
  painter_.setBrush(Qt::NoBrush);
  painter_.setPen(pen_);
}

void QtGraphPainter::strokePath(const GraphPath& path) {
  flush();
  painter_.setBrush(Qt::NoBrush);
  const QTransform toDevice = painter_.deviceTransform();
  const bool roundSolid = pen_.joinStyle() == Qt::RoundJoin && pen_.capStyle() == Qt::RoundCap &&
                          pen_.style() == Qt::SolidLine && scalesUniformly(toDevice);
  // The mask below names the pixels it paints, far fewer boxes than the line's segments.
  if (countsDrawn() && (!roundSolid || open_)) {
    // Each segment's box: a long one crosses tiles neither of its ends lies in.
    const double reach = pen_.widthF() / 2 + 1;
    for (const auto& run : path.runs) {
      for (std::size_t i = 0; i < run.size(); ++i) {
        const QPointF& from = run[i == 0 ? 0 : i - 1];
        noteDrawn(QRectF(from, run[i]).normalized().adjusted(-reach, -reach, reach, reach));
      }
    }
  }
  if (!roundSolid) {
    // One path for all runs: where translucent runs overlap they must not darken.
    QPainterPath qpath;
    for (const auto& run : path.runs) {
      if (run.size() < 2) continue;  // a lone point draws nothing, as on a canvas
      qpath.moveTo(run.front());
      for (std::size_t i = 1; i < run.size(); ++i) qpath.lineTo(run[i]);
    }
    painter_.drawPath(qpath);
    return;
  }
  // Rasterised by distance in device pixels (see RoundStrokeMask). Points that bend the line by
  // less than a tenth of a device pixel are left out first: they change no pixel a viewer can
  // tell apart, and each costs a pass over its neighbourhood.
  const double scale = toDevice.m11();
  const double width = pen_.widthF() * scale;
  std::vector<std::vector<QPointF>> deviceRuns;
  QRectF bounds;
  for (const auto& run : path.runs) {
    std::vector<QPointF> devicePoints;
    devicePoints.reserve(run.size());
    for (const QPointF& point : run) devicePoints.push_back(toDevice.map(point));
    deviceRuns.push_back(simplifyPolyline(devicePoints, kSimplifyDevicePixels));
    for (const QPointF& point : deviceRuns.back())
      bounds |= QRectF(point, QSizeF(0, 0)).adjusted(-1, -1, 1, 1);
  }
  const QRect surface = toDevice.mapRect(QRectF(painter_.window())).toAlignedRect();
  const int reach = static_cast<int>(std::ceil(width / 2)) + 1;
  RoundStrokeMask mask(bounds.toAlignedRect().adjusted(-reach, -reach, reach, reach) & surface);
  for (const auto& run : deviceRuns) mask.addPolyline(run, width);
  if (touched_ != nullptr && !inStillLayer_ && !open_) {
    for (const QRect& pixels : mask.paintedAreas()) touched_->add(pixels);
  }
  // The mask is laid out in device pixels; drawn back through a painter without world transform.
  painter_.save();
  painter_.resetTransform();
  mask.paint(painter_, pen_.color(), painter_.device()->devicePixelRatio());
  painter_.restore();
}

void QtGraphPainter::fillCircle(QPointF centre, double radius, const QColor& color) {
  flush();
  noteDrawn(QRectF(centre, centre).adjusted(-radius - 1, -radius - 1, radius + 1, radius + 1));
  if (stampCircle(centre, 0, 2 * radius, color)) return;
  painter_.setPen(Qt::NoPen);
  painter_.setBrush(color);
  painter_.drawEllipse(centre, radius, radius);
  painter_.setBrush(Qt::NoBrush);
  painter_.setPen(pen_);
}

void QtGraphPainter::strokeCircle(QPointF centre, double radius) {
  flush();
  const double reach = radius + pen_.widthF() / 2 + 1;
  noteDrawn(QRectF(centre, centre).adjusted(-reach, -reach, reach, reach));
  if (pen_.style() == Qt::SolidLine && stampCircle(centre, radius, pen_.widthF(), pen_.color())) return;
  painter_.setBrush(Qt::NoBrush);
  painter_.drawEllipse(centre, radius, radius);
}

bool QtGraphPainter::stampCircle(QPointF centre, double radius, double width, const QColor& color) {
  // Measured by distance in device pixels (see circle_stamp.h); a rotated or stretched
  // painter is left to the raster engine.
  const QTransform& toDevice = painter_.deviceTransform();
  if (!scalesUniformly(toDevice)) return false;
  const double scale = toDevice.m11();
  const double ratio = painter_.device()->devicePixelRatio();
  CircleStamp stamp = larkline::stampCircle(toDevice.map(centre), radius * scale, width * scale, color);
  stamp.image.setDevicePixelRatio(ratio);
  painter_.save();
  painter_.resetTransform();
  painter_.drawImage(QPointF(stamp.topLeft.x() / ratio, stamp.topLeft.y() / ratio), stamp.image);
  painter_.restore();
  return true;
}

// The held-back background was drawn with neither, so it goes first.
void QtGraphPainter::setOpacity(double opacity) {
  flush();
  painter_.setOpacity(opacity);
}

void QtGraphPainter::setClip(const QRectF& rect) {
  flush();
  painter_.setClipRect(rect);
}

void QtGraphPainter::clearClip() {
  flush();
  painter_.setClipping(false);
}

void QtGraphPainter::setFont(const GraphFont& font) {
  font_.setPixelSize(font.pixelSize);
  font_.setBold(font.bold);
  painter_.setFont(font_);
}

double QtGraphPainter::textWidth(const std::string& text) {
  if (texts_ != nullptr) return texts_->laid(font_, QString::fromStdString(text)).width;
  return QFontMetricsF(font_).horizontalAdvance(QString::fromStdString(text));
}

void QtGraphPainter::fillText(QPointF at, const std::string& text, const QColor& color) {
  flush();
  const QString string = QString::fromStdString(text);
  const QFontMetricsF metrics(font_);
  // The baseline sits so that the middle of the ascent and descent lies on at.y().
  const double baseline = at.y() + (metrics.ascent() - metrics.descent()) / 2;
  // Glyphs laid out before land on the pixels drawText gives them where the device scales only.
  const GraphTextCache::Laid* laid =
      texts_ != nullptr && scalesOnly(painter_.deviceTransform()) ? &texts_->laid(font_, string) : nullptr;
  // A pixel more each way for antialiased glyph edges beyond their box.
  if (countsDrawn())
    noteDrawn((laid != nullptr ? laid->bounds : metrics.boundingRect(string))
                  .translated(at.x(), baseline)
                  .adjusted(-1, -1, 1, 1));
  painter_.setPen(color);
  if (laid != nullptr) {
    // drawText starts the text on the 1/64-pixel grid of its fixed-point positions, cutting
    // off the rest; the glyphs go there too, or they round elsewhere on a scaled device.
    const QPointF start(std::trunc(at.x() * kTextGrid) / kTextGrid, baseline);
    for (const QGlyphRun& run : laid->runs) painter_.drawGlyphRun(start, run);
  } else {
    painter_.drawText(QPointF(at.x(), baseline), string);
  }
  painter_.setPen(pen_);
}

std::optional<GraphLayerCache::Key> QtGraphPainter::layerKey(const GraphBackground& background,
                                                             const QRectF& area) const {
  const std::optional<QRect> surface = deviceSurface();
  const QTransform& toDevice = painter_.deviceTransform();
  const double ratio = painter_.device()->devicePixelRatio();
  if (!surface || !scalesUniformly(toDevice) || toDevice.m11() != ratio || toDevice.dx() != 0 ||
      toDevice.dy() != 0 || painter_.hasClipping() || painter_.opacity() != 1 ||
      painter_.compositionMode() != QPainter::CompositionMode_SourceOver)
    return std::nullopt;
  // A pixel the area covers only in part shows what lies under the layer as well.
  const auto wholeEdge = [](double v, int low, int high) -> std::optional<int> {
    if (v <= low + kOnEdge) return low;
    if (v >= high - kOnEdge) return high;
    if (std::abs(v - std::round(v)) < kOnEdge) return static_cast<int>(std::round(v));
    return std::nullopt;
  };
  const QRectF device = toDevice.mapRect(area.normalized());
  const auto left = wholeEdge(device.left(), surface->left(), surface->right() + 1);
  const auto right = wholeEdge(device.right(), surface->left(), surface->right() + 1);
  const auto top = wholeEdge(device.top(), surface->top(), surface->bottom() + 1);
  const auto bottom = wholeEdge(device.bottom(), surface->top(), surface->bottom() + 1);
  if (!left || !right || !top || !bottom || *left >= *right || *top >= *bottom) return std::nullopt;
  if (static_cast<qint64>(*right - *left) * (*bottom - *top) > kMaxCopiedPixels) return std::nullopt;
  return GraphLayerCache::Key{.background = background,
                              .ratio = ratio,
                              .surface = surface->size(),
                              .pixels = QRect(QPoint(*left, *top), QPoint(*right - 1, *bottom - 1))};
}

bool QtGraphPainter::restoreStillLayer(StillLayer layer, const GraphBackground& key, const QRectF& area) {
  open_.reset();
  inStillLayer_ = true;  // unless it is put back below, the layer is drawn next
  if (cache_ == nullptr) return false;
  const std::optional<GraphLayerCache::Key> layerAt = layerKey(key, area);
  if (!layerAt) return false;
  const QImage* kept = cache_->find(layer, *layerAt);
  if (kept == nullptr) {
    open_ = OpenLayer{.layer = layer, .key = *layerAt, .opaque = {}, .drawn = {}};
    return false;
  }
  const QRect& pixels = layerAt->pixels;
  if (background_) {
    // The kept pixels replace whatever a held-back fill would have put there.
    if (pixels.contains(background_->surface)) {
      background_.reset();
    } else {
      background_->done += pixels;
    }
  }
  // In device pixels, so that the raster engine copies rows rather than scaling by the ratio.
  // Blended: every kept pixel is opaque (the layer covered each one opaquely), so the blend
  // leaves exactly the kept pixels, and it is the engine's fast row copy, where Source mode
  // took a slower path.
  painter_.save();
  painter_.setWorldTransform(QTransform::fromScale(1 / layerAt->ratio, 1 / layerAt->ratio));
  painter_.drawImage(pixels.topLeft(), *kept);
  painter_.restore();
  inStillLayer_ = false;
  return true;
}

void QtGraphPainter::endStillLayer(StillLayer layer) {
  inStillLayer_ = false;
  if (!open_ || open_->layer != layer) {
    open_.reset();
    return;
  }
  const OpenLayer ended = std::move(*open_);
  open_.reset();
  flush();
  const QRect& pixels = ended.key.pixels;
  // Exact only when the layer alone decides every pixel of its area and leaves the rest alone.
  if (!(QRegion(pixels) - ended.opaque).isEmpty()) return;
  if (!ended.drawn.isEmpty() && !pixels.contains(ended.drawn)) return;
  QImage kept = static_cast<const QImage*>(painter_.device())->copy(pixels);
  kept.setDevicePixelRatio(1);  // put back in device pixels
  cache_->keep(layer, ended.key, std::move(kept));
}

void QtGraphPainter::noteDrawn(const QRectF& logical) {
  if (!countsDrawn()) return;
  const QRect device = painter_.deviceTransform().mapRect(logical.normalized()).toAlignedRect();
  if (open_) open_->drawn |= device & QRect(QPoint(0, 0), open_->key.surface);
  if (touched_ != nullptr && !inStillLayer_) touched_->add(device);
}

void QtGraphPainter::noteOpaque(const QRect& devicePixels) {
  if (open_) open_->opaque += devicePixels;
}

}  // namespace larkline
