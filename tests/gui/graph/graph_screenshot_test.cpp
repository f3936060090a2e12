// Pictures of the graph as the singer sees it, written under build/screenshots/ for a look. The
// representative ones are compared pixel for pixel with the goldens in golden/
// (LARKLINE_UPDATE_GOLDEN=1 rewrites them); the others keep a few checks of what must show.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "audio_file.h"
#include "core/analysis/engine_chunk_detector.h"
#include "core/analysis/offline_analysis.h"
#include "core/engine/pitch_model.h"
#include "golden_image.h"
#include "graph_test_support.h"
#include "owned_cell_test_access.h"
#include "test_data.h"
#include "ui/graph/graph_renderer.h"
#include "ui/graph/graph_theme.h"
#include "ui/graph/qt_graph_painter.h"

namespace larkline {
namespace {

using testing::GraphFixture;
using testing::matchesGolden;
namespace theme = graph_theme;

// The flute melody, analysed once for all pictures.
const std::vector<PitchFrame>& fluteFrames() {
  // Runs on the first call only, and the result is kept for the whole process. If the model does
  // not load, the empty vector is kept too: later tests see it as well and loading is not tried
  // again.
  static const std::vector<PitchFrame> frames = [] {
    const auto loaded = PitchModel::loadFile(testing::modelPath());
    if (!loaded) return std::vector<PitchFrame>{};
    const std::vector<float> samples = testing::read16kMono(testing::melodyPath("flute.wav"));
    return analyzeRecording(samples, {}, [&] { return makeEngineChunkDetector(loaded.model, 0.4); });
  }();
  return frames;
}

// Counts pixels whose red, green and blue each lie within the tolerance, ends included: with 8, a
// channel of 100 matches 92 to 108. Alpha is ignored.
int countNear(const QImage& image, const QColor& colour, int tolerance = 8) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) <= tolerance &&
          std::abs(c.green() - colour.green()) <= tolerance &&
          std::abs(c.blue() - colour.blue()) <= tolerance) {
        ++count;
      }
    }
  }
  return count;
}

class GraphScreenshot : public ::testing::Test {
 protected:
  GraphScreenshot() {
    // Keeps the view range where the test puts it, whatever pitch the voice is at.
    setOwned(f.state.following, false);
    graph = std::make_unique<PitchGraph>(f.ports());
    // No picture comes from the clock; shoot() decides when one is drawn.
    graph->setRefreshTimerActive(false);
    graph->resize(1000, 600);
  }

  void loadMelody() {
    // A failure leaves only this helper: the calling test goes on with an empty history.
    ASSERT_FALSE(fluteFrames().empty()) << "model or melody missing";
    f.history.appendFrames(fluteFrames());
  }

  QImage shoot(const std::string& name) {
    // Brings the surface up to date with the state the test has just changed, so settings must
    // come before shoot().
    graph->resizeGraph();
    // RGB32 has no alpha, so comparisons see colours only.
    QImage image = graph->surface().convertToFormat(QImage::Format_RGB32);
    const QString dir = QString(LARKLINE_SOURCE_DIR) + "/build/screenshots";
    QDir().mkpath(dir);
    // Saved before the caller compares it, so a failed comparison still leaves the picture to look
    // at.
    image.save(dir + "/graph_" + QString::fromStdString(name) + ".png");
    return image;
  }

  // Must stay declared before the graph: members are destroyed in reverse order, and the graph
  // uses the fixture's state and ports until it is gone.
  GraphFixture f;
  std::unique_ptr<PitchGraph> graph;
};

TEST_F(GraphScreenshot, Empty) { EXPECT_TRUE(matchesGolden(shoot("empty"), "graph_empty")); }

// A fresh state shows 36..84 over 30 s, so 600 px give 12.5 px per semitone.
TEST_F(GraphScreenshot, MelodyAtTheDefaultRange) {
  loadMelody();
  EXPECT_TRUE(matchesGolden(shoot("melody_default"), "graph_melody_default"));
}

TEST_F(GraphScreenshot, MelodyOnEightSecondsAndFullRange) {
  loadMelody();
  f.view.setHistorySeconds(8);
  f.view.showFullRange();
  const QImage image = shoot("melody_full_range");
  EXPECT_GT(countNear(image, theme::kVoiced), 200);
}

TEST_F(GraphScreenshot, TwelveSemitonesLabelEveryNote) {
  loadMelody();
  f.view.setHistorySeconds(8);
  // 12 semitones on 600 px: 50 px each.
  f.view.setRange(65, 77);
  const QImage image = shoot("melody_span12");
  EXPECT_GT(countNear(image, theme::kVoiced), 500);
}

TEST_F(GraphScreenshot, PressWithAMatchingStretch) {
  loadMelody();
  f.view.setHistorySeconds(8);
  f.view.setRange(60, 84);
  const std::vector<ReferencePress> presses = {
      {.id = 1, .midi = 76, .startTime = 2.7, .duration = 1.4},
      {.id = 2, .midi = 67, .startTime = 4.9, .duration = 1.2},
      {.id = 3, .midi = 72, .startTime = 0.3, .duration = 1.0},  // nobody sings it
  };
  // Written straight into the state, so the presses keep these times on the melody's own timeline
  // instead of starting at the clock's current time.
  setOwned(f.state.presses, makeSharedList(presses));
  EXPECT_TRUE(matchesGolden(shoot("press_match"), "graph_press_match"));
}

TEST_F(GraphScreenshot, HoverReadoutNearTheRightEdge) {
  loadMelody();
  f.view.setHistorySeconds(8);
  f.view.setRange(60, 84);
  // Sizes the surface first, as x = 930 is meant on a graph 1000 px wide.
  graph->resizeGraph();
  // The last voiced frames (75, around 6.2 s) lie about 80 px left of the right edge; the
  // readout box does not fit right of its dot and flips to the left.
  graph->pointerMove(PitchGraph::kMousePointer, {930, 300});
  EXPECT_TRUE(matchesGolden(shoot("hover_right"), "graph_hover_right"));
}

TEST_F(GraphScreenshot, JapaneseAndKaraokeNaming) {
  loadMelody();
  f.view.setHistorySeconds(8);
  f.view.setRange(60, 84);
  f.state.setLang(Language::Japanese);
  f.state.namingSystem.set(NamingSystem::Japanese);
  const QImage japanese = shoot("naming_japanese");
  EXPECT_TRUE(matchesGolden(japanese, "graph_naming_japanese"));
  // Only the naming changes between the two pictures; language, range and frames stay, so any
  // difference comes from the labels.
  f.state.namingSystem.set(NamingSystem::Karaoke);
  const QImage karaoke = shoot("naming_karaoke");
  // The strip's labels differ; the plot does not.
  EXPECT_NE(japanese.copy(0, 0, 40, 600), karaoke.copy(0, 0, 40, 600));
  EXPECT_EQ(japanese.copy(200, 0, 700, 600), karaoke.copy(200, 0, 700, 600));
}

TEST(GraphScreenshotRatio, DoubleDensityDrawsInCssPixels) {
  // No GraphFixture here to create the application object, which Qt needs for drawing text.
  testing::application();
  const std::vector<PitchFrame>& frames = fluteFrames();
  ASSERT_FALSE(frames.empty());
  QImage image(2000, 1200, QImage::Format_ARGB32_Premultiplied);
  // Set before the painter starts: it then works in 1000 x 600 units on 2000 x 1200 device pixels.
  image.setDevicePixelRatio(2);
  {
    // The inner scope ends the painter before the image is read.
    QPainter painter(&image);
    QtGraphPainter graphPainter(painter);
    // 600 px over 24 semitones is 25 px each, or 50 device pixels; 62 thus lies 100 device pixels
    // above the bottom, at y = 1100.
    drawGraph(graphPainter, {.geometry = {.width = 1000,
                                          .height = 600,
                                          .lower = 60,
                                          .upper = 84,
                                          .seconds = 8,
                                          .anchorTime = frames.back().timestamp},
                             .frames = frames});
  }
  const QImage flat = image.convertToFormat(QImage::Format_RGB32);
  flat.save(QString(LARKLINE_SOURCE_DIR) + "/build/screenshots/graph_melody_ratio2.png");
  // The strip spans 80 device pixels; the plot starts right after its border.
  EXPECT_EQ(flat.pixelColor(60, 1200 - 2 * 25 * 2), theme::kStripWhite);  // D4 (62) on the strip
  // In CSS pixels this is (500, 5), about pitch 83.8: a spot in the plot that must stay free of
  // lines and curve.
  EXPECT_EQ(flat.pixelColor(1000, 10), theme::kBg);
  // At ratio 2 the same curve covers about four times as many device pixels as at ratio 1.
  EXPECT_GT(countNear(flat, theme::kVoiced), 1500);
}

}  // namespace
}  // namespace larkline
