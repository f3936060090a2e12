// Pictures that put the still layers back from the cache must be the pictures a full redraw
// gives, pixel for pixel, while the melody scrolls, the hover moves, presses come and go and
// what the still layers show changes; and the tiles a picture marks as drawn on besides its
// still layers must hold everything that changed since the picture before.
#include "ui/graph/graph_layer_cache.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/notation/pitch_math.h"
#include "ui/graph/graph_renderer.h"
#include "ui/graph/guide_bars.h"
#include "ui/graph/qt_graph_painter.h"
#include "ui/graph/touched_tiles.h"

namespace larkline {
namespace {

QGuiApplication& application() {
  static int argc = 1;
  static char name[] = "graph_layer_cache_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  return app;
}

QImage surfaceFor(const GraphScene& scene, double ratio) {
  QImage image(static_cast<int>(std::floor(scene.geometry.width * ratio)),
               static_cast<int>(std::floor(scene.geometry.height * ratio)),
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  return image;
}

void draw(QImage& image, const GraphScene& scene, GraphLayerCache* cache, TouchedTiles* touched = nullptr) {
  QPainter painter(&image);
  QtGraphPainter graphPainter(painter, cache, touched);
  drawGraph(graphPainter, scene);
}

// Whether after differs from before only inside region (device pixels).
bool differsOnlyInside(const QImage& before, const QImage& after, const QRegion& region) {
  QImage patched = before;
  patched.setDevicePixelRatio(1);
  QImage source = after;
  source.setDevicePixelRatio(1);
  {
    QPainter painter(&patched);
    painter.setClipRegion(region);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, source);
  }
  return patched == source;
}

// A sung line with vibrato and breaths, one frame every 16 ms.
std::vector<PitchFrame> melody(int count) {
  std::vector<PitchFrame> frames;
  for (int i = 0; i < count; ++i) {
    const double t = i * 0.016;
    const double note = 62 + 6 * std::sin(t * 1.3) + 0.4 * std::sin(t * 2 * M_PI * 5.5);
    const bool breath = std::fmod(t, 2.5) > 2.2;
    frames.push_back({.hz = midiToHz(note), .confidence = 0.9, .voiced = !breath, .timestamp = t});
  }
  return frames;
}

// Notes of the melody as the note bars show them, with every colour of deviation.
std::vector<NoteReportRow> notesOf(int count) {
  std::vector<NoteReportRow> notes;
  for (int k = 0; k < count; ++k) {
    const double onset = k * 0.6;
    const int midi = 56 + (k * 5) % 13;
    notes.push_back(
        {.onset = onset,
         .offset = onset + 0.45,
         .midi = midi,
         .measures = NoteMeasures{.midi = midi, .cents = static_cast<double>((k * 17) % 80 - 40)}});
  }
  return notes;
}

TEST(GraphLayerCache, CachedPicturesEqualFullRedrawsWhileTheMelodyScrolls) {
  application();
  struct Case {
    double ratio;
    int layersKeptPerChange;  // at 1.5 the strip's right edge splits a pixel: only the grid is kept
  };
  const std::vector<std::optional<double>> hovers = {std::nullopt, 20.0, 300.0, 630.0, 795.0};
  const std::vector<PitchFrame> frames = melody(900);
  const std::vector<NoteReportRow> notes = notesOf(24);
  for (const Case& c : {Case{1, 2}, Case{2, 2}, Case{1.5, 1}}) {
    SCOPED_TRACE("ratio " + std::to_string(c.ratio));
    GraphLayerCache cache;
    QImage cached;  // drawn over again and again, as the widget's surface is
    int changes = 0;
    std::optional<GraphBackground> last;
    QImage previous;
    QRegion touchedBefore;
    for (int step = 0; step < 90; ++step) {
      const std::span<const PitchFrame> shown(frames.data(), static_cast<std::size_t>(10 + step * 9));
      const double now = shown.back().timestamp;
      // One press held to now, one ended earlier, one still to come on the strip.
      const std::vector<ReferencePress> presses = {
          {.id = 1, .midi = 60, .startTime = now - 4, .duration = 2},
          {.id = 2, .midi = 64, .startTime = now - 1.5, .duration = 60},
      };
      GraphScene scene{
          .geometry = {.width = step < 60 ? 800.0 : 721.0,  // then a resize to an odd width
                       .height = step < 60 ? 400.0 : 333.0,
                       .lower = step < 20 ? 48.0 : 50.0,  // then the view window scrolls
                       .upper = step < 20 ? 76.0 : 78.0,
                       .seconds = 8,
                       .anchorTime = now},
          .frames = shown,
          .presses = presses,
          .notes = notes,
          .naming = step < 40 ? NamingSystem::English : NamingSystem::Japanese,
          .language = step < 40 ? Language::English : Language::Japanese,
          .hoverX = hovers[static_cast<std::size_t>(step) % hovers.size()],
      };
      // Every other picture shows a guide, its bars under the voice and ahead of it; every
      // fourth a looped one, its passes marked.
      const std::vector<GuideNote> guide = {{.onset = now - 3, .offset = now - 1, .midi = 62},
                                            {.onset = now - 1, .offset = now + 0.5, .midi = 65},
                                            {.onset = now + 0.7, .offset = now + 1.6, .midi = 67}};
      if (step % 2 == 1) {
        scene.geometry.anchorTime = now + guideLeadSeconds(scene.geometry.seconds);
        scene.guide = guide;
        scene.guideNow = now;
        if (step % 4 == 3) scene.guideLoop = GuideLoopMarks{.start = now - 2.3, .length = 1.7};
      }
      const GraphBackground background{.width = scene.geometry.width,
                                       .height = scene.geometry.height,
                                       .lower = scene.geometry.lower,
                                       .upper = scene.geometry.upper,
                                       .seconds = scene.geometry.seconds,
                                       .naming = scene.naming,
                                       .language = scene.language};
      const bool sameStill = background == last;
      if (!sameStill) ++changes;
      last = background;
      if (cached.size() != surfaceFor(scene, c.ratio).size()) cached = surfaceFor(scene, c.ratio);
      QImage full = surfaceFor(scene, c.ratio);
      draw(full, scene, nullptr);
      TouchedTiles touched(cached.size());
      draw(cached, scene, &cache, &touched);
      ASSERT_EQ(cached, full) << "step " << step;
      // Over the same still layers, a picture differs from the one before only in the tiles
      // either drew on besides them (all the widget puts on screen).
      if (sameStill) {
        EXPECT_TRUE(differsOnlyInside(previous, full, touched.region() | touchedBefore)) << "step " << step;
      }
      previous = full;
      touchedBefore = touched.region();
    }
    // The layers were drawn once per change and put back in every other picture.
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(cache.keptCount(), static_cast<std::uint64_t>(changes * c.layersKeptPerChange));
  }
}

TEST(TouchedTiles, MarksTheTilesARectangleReachesCutToTheSurface) {
  struct Case {
    const char* name;
    std::vector<QRect> added;
    std::vector<QRect> region;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, {}},
      {"inside one tile", {QRect(3, 4, 5, 5)}, {QRect(0, 0, 32, 32)}},
      {"across a tile edge", {QRect(30, 0, 4, 1)}, {QRect(0, 0, 64, 32)}},
      {"the last, partial tiles", {QRect(95, 45, 10, 10)}, {QRect(64, 32, 36, 18)}},
      {"beyond the surface", {QRect(-20, -20, 10, 10), QRect(100, 0, 5, 5)}, {}},
      {"two runs in a row",
       {QRect(0, 0, 1, 1), QRect(70, 0, 1, 1)},
       {QRect(0, 0, 32, 32), QRect(64, 0, 32, 32)}},
  };
  for (const Case& c : cases) {
    TouchedTiles tiles(QSize(100, 50));
    for (const QRect& rect : c.added) tiles.add(rect);
    QRegion want;
    for (const QRect& rect : c.region) want += rect;
    EXPECT_EQ(tiles.region(), want) << c.name;
  }
}

TEST(GraphLayerCache, KeepsALayerUnderTheSameKeyOnly) {
  const GraphBackground background{.width = 800, .height = 400, .lower = 48, .upper = 76, .seconds = 8};
  const GraphLayerCache::Key key{
      .background = background, .ratio = 2, .surface = QSize(1600, 800), .pixels = QRect(0, 0, 82, 800)};
  GraphLayerCache cache;
  cache.keep(StillLayer::Strip, key, QImage(82, 800, QImage::Format_ARGB32_Premultiplied));
  EXPECT_NE(cache.find(StillLayer::Strip, key), nullptr);
  EXPECT_EQ(cache.find(StillLayer::Grid, key), nullptr);

  struct Change {
    const char* name;
    GraphLayerCache::Key key;
  };
  auto changed = [&](auto edit) {
    GraphLayerCache::Key k = key;
    edit(k);
    return k;
  };
  const std::vector<Change> changes = {
      {"width", changed([](auto& k) { k.background.width = 801; })},
      {"height", changed([](auto& k) { k.background.height = 401; })},
      {"lower", changed([](auto& k) { k.background.lower = 47.5; })},
      {"upper", changed([](auto& k) { k.background.upper = 77; })},
      {"seconds", changed([](auto& k) { k.background.seconds = 10; })},
      {"naming", changed([](auto& k) { k.background.naming = NamingSystem::Italian; })},
      {"language", changed([](auto& k) { k.background.language = Language::Japanese; })},
      {"ratio", changed([](auto& k) { k.ratio = 1; })},
      {"surface", changed([](auto& k) { k.surface = QSize(1600, 801); })},
      {"pixels", changed([](auto& k) { k.pixels = QRect(0, 0, 81, 800); })},
  };
  for (const Change& change : changes)
    EXPECT_EQ(cache.find(StillLayer::Strip, change.key), nullptr) << change.name;
  cache.clear();
  EXPECT_EQ(cache.find(StillLayer::Strip, key), nullptr);
}

}  // namespace
}  // namespace larkline
