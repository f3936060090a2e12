// One full picture of a full history into an image, as the frame clock draws it.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <vector>

#include "core/notation/pitch_math.h"
#include "ui/graph/graph_layer_cache.h"
#include "ui/graph/graph_renderer.h"
#include "ui/graph/guide_bars.h"
#include "ui/graph/qt_graph_painter.h"
#include "ui/graph/raster/polyline_simplify.h"
#include "ui/graph/raster/round_stroke_mask.h"
#include "ui/graph/touched_tiles.h"

namespace larkline {
namespace {

QGuiApplication& application() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "bench_graph";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  return app;
}

// 2813 frames (45 s at 16 ms, the history's bound): a singer's phrases with vibrato and
// short breaths, within the default range.
std::vector<PitchFrame> fullHistory() {
  std::vector<PitchFrame> frames;
  for (int i = 0; i < 2813; ++i) {
    const double t = i * 0.016;
    const double note = 60 + 7 * std::sin(t * 0.9) + 0.3 * std::sin(t * 2 * M_PI * 5.5);
    const bool breath = std::fmod(t, 3.0) > 2.7;
    frames.push_back(
        {.hz = midiToHz(note), .confidence = breath ? 0.1 : 0.9, .voiced = !breath, .timestamp = t});
  }
  return frames;
}

// The full picture's scene: the history above, four presses and the hover readout.
GraphScene fullScene(const std::vector<PitchFrame>& frames, const std::vector<ReferencePress>& presses) {
  return {
      .geometry = {.width = 1100,
                   .height = 720,
                   .lower = 36,
                   .upper = 84,
                   .seconds = 30,
                   .anchorTime = frames.back().timestamp},
      .frames = frames,
      .presses = presses,
      .hoverX = 800.0,
  };
}

// Draws the scene into a 1100 × 720 image at the benchmark's pixel ratio, once per iteration;
// with a cache, the still layers of the first picture are put back in the others and the
// tiles drawn on besides them are marked, as the widget does while the view window stays.
void drawPictures(benchmark::State& state, const GraphScene& scene, GraphLayerCache* cache = nullptr) {
  const double ratio = static_cast<double>(state.range(0));
  QImage image(static_cast<int>(1100 * ratio), static_cast<int>(720 * ratio),
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  for (auto _ : state) {
    TouchedTiles touched(image.size());
    {
      QPainter painter(&image);
      // Finishes the picture before the painter ends.
      QtGraphPainter graphPainter(painter, cache, cache != nullptr ? &touched : nullptr);
      drawGraph(graphPainter, scene);
    }
    benchmark::DoNotOptimize(image.constBits());
    if (cache != nullptr) benchmark::DoNotOptimize(touched.region());
  }
}

std::vector<ReferencePress> fourPresses(double end) {
  return {
      {.id = 1, .midi = 60, .startTime = end - 25, .duration = 3},
      {.id = 2, .midi = 64, .startTime = end - 18, .duration = 4},
      {.id = 3, .midi = 67, .startTime = end - 10, .duration = 2},
      {.id = 4, .midi = 62, .startTime = end - 4, .duration = 60},
  };
}

void BM_DrawGraph(benchmark::State& state) {
  application();
  const std::vector<PitchFrame> frames = fullHistory();
  const std::vector<ReferencePress> presses = fourPresses(frames.back().timestamp);
  drawPictures(state, fullScene(frames, presses));
}
BENCHMARK(BM_DrawGraph)->Arg(1)->Arg(2)->ArgName("dpr")->Unit(benchmark::kMillisecond)->UseRealTime();

// Notes of the history for the note bars: one every 300 ms (a fast run; sung phrases have
// fewer), 100 of them in the 30 s shown, every colour of deviation, with measures to hover.
std::vector<NoteReportRow> denseNotes(double end) {
  std::vector<NoteReportRow> notes;
  for (double onset = 0; onset + 0.25 <= end; onset += 0.3) {
    const int midi = 60 + static_cast<int>(std::lround(7 * std::sin(onset * 0.9)));
    NoteMeasures measures{
        .midi = midi, .cents = std::fmod(onset * 37, 80) - 40, .scoopCents = -70, .scoopMs = 80};
    measures.vibrato = VibratoMeasure{.hz = 5.6, .cents = 40, .regularity = 0.8};
    measures.driftCentsPerS = 3.2;
    measures.stabilityCents = 5.1;
    notes.push_back({.onset = onset, .offset = onset + 0.25, .midi = midi, .measures = measures});
  }
  return notes;
}

// The full picture after Stop: the same with the take's notes as bars under the voice, the
// hover over one of them.
void BM_DrawGraphWithNotes(benchmark::State& state) {
  application();
  const std::vector<PitchFrame> frames = fullHistory();
  const std::vector<ReferencePress> presses = fourPresses(frames.back().timestamp);
  const std::vector<NoteReportRow> notes = denseNotes(frames.back().timestamp);
  GraphScene scene = fullScene(frames, presses);
  scene.notes = notes;
  drawPictures(state, scene);
}
BENCHMARK(BM_DrawGraphWithNotes)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("dpr")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The picture of every frame while only the voice moves: still layers from the cache.
void BM_DrawGraphCached(benchmark::State& state) {
  application();
  const std::vector<PitchFrame> frames = fullHistory();
  const std::vector<ReferencePress> presses = fourPresses(frames.back().timestamp);
  GraphLayerCache cache;
  drawPictures(state, fullScene(frames, presses), &cache);
  state.counters["layers_kept"] = static_cast<double>(cache.keptCount());
}
BENCHMARK(BM_DrawGraphCached)->Arg(1)->Arg(2)->ArgName("dpr")->Unit(benchmark::kMillisecond)->UseRealTime();

// A melody of half-second notes over the whole axis and the lead ahead of the voice, in
// input time: as many bars as a busy guide shows at once.
std::vector<GuideNote> guideNotes(double end) {
  std::vector<GuideNote> notes;
  for (double t = end - 30; t < end + 10; t += 0.5) {
    notes.push_back({.onset = t, .offset = t + 0.45, .midi = 55 + static_cast<int>(std::lround(t * 7)) % 14});
  }
  return notes;
}

// The full picture with a guide shown: the axis leads the voice by a quarter, the bars under it;
// looped, 4 s passes marked over the whole axis.
void BM_DrawGraphWithGuide(benchmark::State& state) {
  application();
  const std::vector<PitchFrame> frames = fullHistory();
  const double now = frames.back().timestamp;
  const std::vector<ReferencePress> presses = fourPresses(now);
  const std::vector<GuideNote> guide = guideNotes(now);
  GraphScene scene = fullScene(frames, presses);
  scene.geometry.anchorTime = now + guideLeadSeconds(scene.geometry.seconds);
  scene.guide = guide;
  scene.guideNow = now;
  if (state.range(2) != 0) scene.guideLoop = GuideLoopMarks{.start = now - 40, .length = 4};
  if (state.range(1) != 0) {
    GraphLayerCache cache;
    drawPictures(state, scene, &cache);
  } else {
    drawPictures(state, scene);
  }
}
BENCHMARK(BM_DrawGraphWithGuide)
    ->Args({1, 0, 0})
    ->Args({2, 0, 0})
    ->Args({2, 1, 0})
    ->Args({2, 0, 1})
    ->Args({2, 1, 1})
    ->ArgNames({"dpr", "cached", "looped"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The voice's share of a full picture: its line in device pixels, simplified and rasterised
// (what the painter does before compositing), without the rest of the picture.
void BM_VoiceMask(benchmark::State& state) {
  const double ratio = static_cast<double>(state.range(0));
  const std::vector<PitchFrame> frames = fullHistory();
  const GraphGeometry geometry = fullScene(frames, {}).geometry;
  std::vector<std::vector<QPointF>> runs(1);
  for (const PitchFrame& frame : frames) {
    if (frame.timestamp < geometry.leftTime()) continue;
    if (!frame.voiced) {
      if (!runs.back().empty()) runs.emplace_back();
      continue;
    }
    runs.back().emplace_back(geometry.timeToX(frame.timestamp) * ratio,
                             geometry.pitchToY(hzToMidi(frame.hz)) * ratio);
  }
  const QRect surface(0, 0, static_cast<int>(1100 * ratio), static_cast<int>(720 * ratio));
  for (auto _ : state) {
    RoundStrokeMask mask(surface);
    for (const auto& run : runs) mask.addPolyline(simplifyPolyline(run, 0.1), 2.5 * ratio);
    benchmark::DoNotOptimize(mask.coverageAt(0, 0));
  }
}
BENCHMARK(BM_VoiceMask)->Arg(1)->Arg(2)->ArgName("dpr")->Unit(benchmark::kMillisecond)->UseRealTime();

// The same picture with an empty history: the grid, the strip and the labels alone.
void BM_DrawEmptyGraph(benchmark::State& state) {
  application();
  const GraphScene scene{.geometry = {.width = 1100, .height = 720, .lower = 36, .upper = 84, .seconds = 30}};
  drawPictures(state, scene);
}
BENCHMARK(BM_DrawEmptyGraph)->Arg(1)->Arg(2)->ArgName("dpr")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace larkline
