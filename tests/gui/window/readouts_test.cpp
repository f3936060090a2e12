// The readouts: texts, classes, meter and needle positions.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPaintEvent>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/notation/note_naming.h"
#include "owned_cell_test_access.h"
#include "ui/kit/style_class.h"
#include "ui/kit/wrapping_label.h"
#include "ui/readouts/level_meter.h"
#include "ui/readouts/note_display.h"
#include "ui/readouts/readout_text.h"
#include "ui/readouts/tuner.h"
#include "window_harness.h"

namespace larkline::testing {
namespace {

// These are plain functions, checked here without a window; the tests below check that the widgets
// show their results.
TEST(ReadoutText, FormatsLikeTheReadouts) {
  EXPECT_EQ(hzText(440), "440.00 Hz");
  EXPECT_EQ(hzText(261.6256), "261.63 Hz");
  EXPECT_EQ(hzText(100.125), "100.13 Hz");  // an exact tie rounds away from zero
  struct Cents {
    double cents;
    std::string text;
    bool inTune;
  };
  // In tune means strictly less than 5 cents either way: 4.9 passes, 5.0 and -5.0 do not. The sign
  // is taken before rounding, so -0.04 reads "-0.0¢", and the exact ties at 0.25 and -0.25 move
  // away from zero.
  for (const Cents& c : std::vector<Cents>{{0, "+0.0¢", true},
                                           {12.34, "+12.3¢", false},
                                           {-4, "-4.0¢", true},
                                           {-0.04, "-0.0¢", true},
                                           {0.25, "+0.3¢", true},
                                           {-0.25, "-0.3¢", true},
                                           {4.9, "+4.9¢", true},
                                           {5.0, "+5.0¢", false},
                                           {-5.0, "-5.0¢", false},
                                           {-50, "-50.0¢", false}}) {
    EXPECT_EQ(centsText(c.cents), c.text) << c.cents;
    EXPECT_EQ(centsInTune(c.cents), c.inTune) << c.cents;
  }
  EXPECT_EQ(confidenceText("conf", 0.87), "conf 87%");
  // Percentages round to the nearest whole number with ties going up: 0.125 is 12.5% and gives 13.
  EXPECT_EQ(confidencePercent(0.865), 87);
  EXPECT_EQ(confidencePercent(0.125), 13);
  EXPECT_EQ(dbText(-100), "-100 dB");
  // Ties go away from zero on both sides: -41.5 gives -42 and 2.5 gives 3.
  EXPECT_EQ(dbText(-41.5), "-42 dB");
  EXPECT_EQ(dbText(-41.4), "-41 dB");
  EXPECT_EQ(dbText(2.5), "3 dB");
  struct Level {
    double db;
    double percent;
  };
  // The bar maps -80 to 0 dB linearly onto 0 to 100% and clamps outside that range. For -55 dB
  // that is (-55 + 80) / 80 = 31.25%.
  for (const Level& l :
       std::vector<Level>{{-80, 0}, {-100, 0}, {-40, 50}, {0, 100}, {5, 100}, {-20, 75}, {-55, 31.25}}) {
    EXPECT_DOUBLE_EQ(levelPercent(l.db), l.percent) << l.db;
  }
  // The needle maps -50 to +50 cents onto 0 to 100%, so 12.5 cents lands at 62.5, and -60 is
  // clamped to the left end.
  EXPECT_DOUBLE_EQ(needlePercent(-50), 0);
  EXPECT_DOUBLE_EQ(needlePercent(-60), 0);
  EXPECT_DOUBLE_EQ(needlePercent(12.5), 62.5);
}

// The status line remembers its height for a width; after any change that could move its
// text, it must measure what a plain label measures.
TEST(WrappingLabel, MeasuresWhatAPlainLabelMeasuresAfterEveryChange) {
  QWidget panel;
  styleAsWindow(panel, QStringLiteral("controls"));
  auto* layout = new QVBoxLayout(&panel);
  auto* wrapping = new WrappingLabel(&panel);
  auto* plain = new QLabel(&panel);
  plain->setWordWrap(true);
  for (QLabel* label : {static_cast<QLabel*>(wrapping), plain}) {
    setStyleClass(label, QStringLiteral("controls__status"));
    layout->addWidget(label);
  }
  panel.resize(240, 200);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  struct Change {
    const char* what;
    std::function<void(QLabel&)> apply;
  };
  const std::vector<Change> changes = {
      {"a short text", [](QLabel& l) { l.setText(QStringLiteral("Detecting")); }},
      {"a long text",
       [](QLabel& l) { l.setText(QStringLiteral("The microphone is busy; another program holds it")); }},
      {"Japanese",
       [](QLabel& l) {
         l.setText(QStringLiteral("マイクは他のプログラムが使用中です。閉じてからもう一度お試しください"));
       }},
      {"a larger font",
       [](QLabel& l) {
         QFont font = l.font();
         font.setPixelSize(19);
         l.setFont(font);
       }},
      {"padding from the style sheet",
       [](QLabel& l) { l.setStyleSheet(QStringLiteral("padding: 3px 17px;")); }},
      {"a margin", [](QLabel& l) { l.setMargin(9); }},
      {"an indent", [](QLabel& l) { l.setIndent(23); }},
      {"a bold font from the style sheet",
       [](QLabel& l) { l.setStyleSheet(QStringLiteral("font-weight: bold;")); }},
      {"the same text again", [](QLabel& l) { l.setText(l.text()); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    change.apply(*wrapping);
    change.apply(*plain);
    // Measured before any layout pass, starting at the width asked last before the change: a
    // height remembered across the change would show at once.
    for (const int width : {160, 30, 60, 95, 400, 160}) {
      // Asked twice, as a layout pass does: the second answer comes from what it remembered.
      EXPECT_EQ(wrapping->heightForWidth(width), plain->heightForWidth(width)) << "width " << width;
      EXPECT_EQ(wrapping->heightForWidth(width), plain->heightForWidth(width)) << "width " << width;
    }
    settleEvents();  // the layout's own pass, at the labels' widths
    EXPECT_EQ(wrapping->height(), plain->height());
    ASSERT_EQ(wrapping->heightForWidth(160), plain->heightForWidth(160));
  }
}

TEST(NoteDisplay, ShowsTheEmptyStateThenTheNewestVoicedFrame) {
  WindowHarness h;
  h.showAt(1100, 720);
  NoteDisplay& display = *h.window.noteDisplay();
  Tuner& tuner = *h.window.tuner();
  EXPECT_TRUE(display.emptyContent()->isVisible());
  EXPECT_FALSE(display.noteContent()->isVisible());
  EXPECT_EQ(display.silentLabel()->text(), "Silent");
  EXPECT_EQ(display.dbLabel()->text(), "-100 dB");
  EXPECT_EQ(display.levelMeter()->targetBarPercent(), 0);
  // Without a note the needle rests in the middle, just where a perfectly tuned note puts it; only
  // the class None tells the two apart.
  EXPECT_EQ(tuner.needleTargetPercent(), 50);
  EXPECT_EQ(tuner.needleClass(), Tuner::NeedleClass::None);

  // The newest frame is unvoiced, so the display has to look back past it to the 440 Hz frame
  // rather than fall back to the empty state.
  h.setFrames({{.hz = 440, .confidence = 0.87, .voiced = true, .timestamp = 0.1},
               {.hz = 0, .confidence = 0, .voiced = false, .timestamp = 0.116}});
  EXPECT_TRUE(display.noteContent()->isVisible());
  EXPECT_EQ(display.nameLabel()->text(), "A4");
  EXPECT_EQ(display.hzLabel()->text(), "440.00 Hz");
  EXPECT_EQ(display.centsLabel()->text(), "+0.0¢");
  EXPECT_EQ(display.centsLabel()->property("class").toString(), "cents ok");
  EXPECT_EQ(display.confidenceLabel()->text(), "conf 87%");
  EXPECT_EQ(tuner.needleTargetPercent(), 50);
  EXPECT_EQ(tuner.needleClass(), Tuner::NeedleClass::Ok);

  // 10 cents sharp of A4 is off; the naming system renames at once.
  h.setFrames(
      {{.hz = 440 * std::pow(2.0, 10.0 / 1200.0), .confidence = 0.5, .voiced = true, .timestamp = 0.2}});
  EXPECT_EQ(display.centsLabel()->text(), "+10.0¢");
  EXPECT_EQ(display.centsLabel()->property("class").toString(), "cents off");
  // 10 cents on the 100-cent scale is 50 + 10 = 60%. The pitch went through a power and back
  // through a logarithm, hence the tolerance.
  EXPECT_NEAR(tuner.needleTargetPercent(), 60, 1e-9);
  EXPECT_EQ(tuner.needleClass(), Tuner::NeedleClass::Off);
  setOwned(h.state().inputLevelDb, -20);
  saveScreenshot(h.window, "window_note_shown");
  h.state().namingSystem.set(NamingSystem::German);
  // The expected name is taken at 440 Hz although the shown pitch is 10 cents higher: the nearest
  // note is the same, so the name is too.
  EXPECT_EQ(display.nameLabel()->text(),
            QString::fromStdString(describePitch(440, NamingSystem::German, Language::English).name));

  // An empty list, unlike a list ending in an unvoiced frame, has no voiced frame to fall back on
  // and brings the empty state back.
  h.setFrames({});
  EXPECT_TRUE(display.emptyContent()->isVisible());
  EXPECT_EQ(tuner.needleClass(), Tuner::NeedleClass::None);
}

// The getters used here return the target of the bar's animation, not its momentary position, so
// no waiting is needed. The bar is green from the threshold upwards and grey below it.
TEST(LevelMeter, BarAndMarkFollowTheLevelAndThreshold) {
  WindowHarness h;
  LevelMeter& meter = *h.window.noteDisplay()->levelMeter();
  h.state().inputThresholdDb.set(-55);
  setOwned(h.state().inputLevelDb, -20);
  EXPECT_DOUBLE_EQ(meter.targetBarPercent(), 75);
  EXPECT_EQ(meter.targetBarColor(), QColor("#22c55e"));
  EXPECT_DOUBLE_EQ(meter.thresholdPercent(), 31.25);
  setOwned(h.state().inputLevelDb, -60);
  EXPECT_EQ(meter.targetBarColor(), QColor("#6b7280"));
  setOwned(h.state().inputLevelDb, -55);  // at the threshold passes the gate
  EXPECT_EQ(meter.targetBarColor(), QColor("#22c55e"));
  h.state().inputThresholdDb.set(-80);
  EXPECT_DOUBLE_EQ(meter.thresholdPercent(), 0);
  EXPECT_EQ(h.window.noteDisplay()->dbLabel()->text(), "-55 dB");
}

// A change under a device pixel repaints once at most (where it lands); a repeated value or
// frame does not repaint at all; a large change repaints.
TEST(Readouts, RepaintOnlyWhenTheDrawingMoves) {
  WindowHarness h;
  h.showAt(1100, 720);
  LevelMeter& meter = *h.window.noteDisplay()->levelMeter();
  Tuner& tuner = *h.window.tuner();
  h.state().inputThresholdDb.set(-55);
  setOwned(h.state().inputLevelDb, -20);
  h.setFrames({{.hz = 440, .confidence = 0.9, .voiced = true, .timestamp = 0.1}});
  QTest::qWait(300);  // the animations arrive

  // The bounds apply to the paints of the meter and the tuner scale added together. An upper bound
  // of 100 only leaves room for a glide of many frames.
  struct Step {
    const char* name;
    std::function<void()> apply;
    int atMost;
    int atLeast;
  };
  // On a scale 100 cents wide this shifts the needle by 0.01% of the width, far less than a pixel.
  const double slightlySharp = 440 * std::pow(2.0, 0.01 / 1200);  // 0.01 cent
  // The steps build on each other: each one starts from the level and pitch the previous one left,
  // so reordering them changes what counts as the same or as far away.
  const std::vector<Step> steps = {
      {"same level", [&] { setOwned(h.state().inputLevelDb, -20.0); }, 0, 0},
      {"level under a pixel", [&] { setOwned(h.state().inputLevelDb, -20.01); }, 1, 0},
      {"same pitch, new frame",
       [&] { h.setFrames({{.hz = 440, .confidence = 0.9, .voiced = true, .timestamp = 0.116}}); }, 0, 0},
      {"pitch under a pixel",
       [&] { h.setFrames({{.hz = slightlySharp, .confidence = 0.9, .voiced = true, .timestamp = 0.132}}); },
       1, 0},
      {"level far away", [&] { setOwned(h.state().inputLevelDb, -70.0); }, 100, 1},
      {"pitch far away",
       [&] { h.setFrames({{.hz = 452, .confidence = 0.9, .voiced = true, .timestamp = 0.148}}); }, 100, 1},
  };
  for (const Step& step : steps) {
    const int meterPaints = meter.paintCount();
    const int tunerPaints = tuner.scalePaintCount();
    step.apply();
    // Long enough for a glide to finish, so that its last paints count towards this step and not
    // the next.
    QTest::qWait(300);
    const int more = meter.paintCount() - meterPaints + tuner.scalePaintCount() - tunerPaints;
    EXPECT_LE(more, step.atMost) << step.name;
    EXPECT_GE(more, step.atLeast) << step.name;
  }
}

// Notes, per widget, whether a paint event covered part of the watched readouts.
class PaintOverlapRecorder final : public QObject {
 public:
  // Installed on the application, the filter sees the paint events of all widgets, so the
  // ancestors need not be known beforehand.
  explicit PaintOverlapRecorder(std::vector<QWidget*> readouts) : readouts_(std::move(readouts)) {
    QApplication::instance()->installEventFilter(this);
  }
  ~PaintOverlapRecorder() override { QApplication::instance()->removeEventFilter(this); }

  // Returns false throughout, so events go on to their widgets and painting happens as usual; the
  // recorder only counts.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    const QRegion painted = static_cast<QPaintEvent*>(event)->region();
    for (QWidget* readout : readouts_) {
      if (widget == readout) ++readoutPaints[readout];
      // A readout's own paint is expected, and widgets that do not contain the readout cannot
      // paint behind it as a parent would.
      if (widget == readout || !widget->isAncestorOf(readout)) continue;
      // A paint region is in the coordinates of the widget being painted, so the readout's
      // rectangle is mapped into its ancestor before the two are compared.
      const QRect inAncestor(readout->mapTo(widget, QPoint(0, 0)), readout->size());
      // Counted by class name: ancestors of one class share an entry, and a paint that reaches
      // under both readouts adds two.
      if (painted.intersects(inAncestor)) overlaps[widget->metaObject()->className()] += 1;
    }
    return false;
  }

  std::map<QWidget*, int> readoutPaints;
  std::map<std::string, int> overlaps;  // ancestors' paints that reached under a readout

 private:
  // Not owned. The widgets must outlive the recorder, which holds in the test below because the
  // recorder is declared after the window harness.
  std::vector<QWidget*> readouts_;
};

// The bounding rectangles of one widget's paint events.
class PaintRegionRecorder final : public QObject {
 public:
  PaintRegionRecorder(QWidget* widget, std::vector<QRect>& painted) : widget_(widget), painted_(painted) {
    widget->installEventFilter(this);
  }
  ~PaintRegionRecorder() override { widget_->removeEventFilter(this); }
  PaintRegionRecorder(const PaintRegionRecorder&) = delete;
  PaintRegionRecorder& operator=(const PaintRegionRecorder&) = delete;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted_.push_back(static_cast<QPaintEvent*>(event)->rect());
    return false;
  }

 private:
  QWidget* widget_;
  std::vector<QRect>& painted_;
};

// Searches all descendants and returns the first whose "class" property equals the whole string,
// so "cents" would not find "cents ok". Returns null when there is no match.
QWidget* childWithClass(QWidget& parent, const QString& styleClass) {
  for (QWidget* child : parent.findChildren<QWidget*>()) {
    if (child->property("class").toString() == styleClass) return child;
  }
  return nullptr;
}

// The needle and the level bar move many times a second; the panels and boxes behind them
// must not repaint under them each time (they paint opaquely on the box's own background).
TEST(Readouts, AncestorsDoNotRepaintUnderMovingReadouts) {
  WindowHarness h;
  h.showAt(1100, 720);
  QWidget* scale = childWithClass(*h.window.tuner(), "tuner__scale");
  QWidget* meter = h.window.noteDisplay()->levelMeter();
  ASSERT_NE(scale, nullptr);
  h.state().inputThresholdDb.set(-55);
  QTest::qWait(300);

  const PaintOverlapRecorder recorder({scale, meter});
  // Pitches and levels far apart, so that every step moves the needle and the bar.
  for (int step = 0; step < 6; ++step) {
    // Both pitches belong to A4, about 40 cents below and 47 above it, so the needle crosses most
    // of its scale without being clamped. The levels move the bar between 25% and 75%.
    const double hz = step % 2 == 0 ? 430 : 452;
    h.setFrames({{.hz = hz, .confidence = 0.9, .voiced = true, .timestamp = 0.1 + step * 0.016}});
    setOwned(h.state().inputLevelDb, step % 2 == 0 ? -60.0 : -20.0);
    QTest::qWait(120);
  }
  // Six steps must give at least six paints of each readout. Without this check the overlaps could
  // be empty simply because nothing moved.
  EXPECT_GE(recorder.readoutPaints.at(scale), 6);
  EXPECT_GE(recorder.readoutPaints.at(meter), 6);
  for (const auto& [ancestor, count] : recorder.overlaps) {
    ADD_FAILURE() << ancestor << " repainted under a moving readout " << count << " times";
  }
}

// What the opaque readouts fill in around their rounded shapes is the box's own background.
TEST(Readouts, OpaqueReadoutsFillWithTheBoxBackground) {
  WindowHarness h;
  h.showAt(1100, 720);
  h.setFrames({{.hz = 440, .confidence = 0.9, .voiced = true, .timestamp = 0.1}});
  QTest::qWait(300);
  struct Case {
    const char* name;
    QWidget* box;
    QWidget* readout;
  };
  for (const Case& c :
       std::vector<Case>{{"tuner", h.window.tuner(), childWithClass(*h.window.tuner(), "tuner__scale")},
                         {"level meter", h.window.noteDisplay(), h.window.noteDisplay()->levelMeter()}}) {
    ASSERT_NE(c.readout, nullptr) << c.name;
    // The picture is indexed with widget coordinates below, which matches only at a device pixel
    // ratio of 1.
    const QImage picture = c.box->grab().toImage();
    const QPoint corner = c.readout->mapTo(c.box, QPoint(0, 0));
    // Beside the readout, inside the box's padding; and the readout's own corner pixel,
    // outside its rounded shape.
    const QPoint beside(corner.x() - 3, corner.y() + c.readout->height() / 2);
    EXPECT_EQ(picture.pixelColor(corner).rgb(), picture.pixelColor(beside).rgb()) << c.name;
    // The fixed colour is checked as well, since two pixels could agree with each other and both
    // be wrong.
    EXPECT_EQ(picture.pixelColor(corner).rgb(), QColor(0x0d, 0x11, 0x17).rgb()) << c.name;
  }
}

// The needle repaints only the strip around where it was and where it goes; what the window
// then shows of the scale must be what a repaint of the whole scale draws, glow and all.
TEST(Readouts, TheNeedleRepaintedInPlaceShowsWhatAFullRepaintDraws) {
  WindowHarness h;
  h.showAt(1100, 720);
  QWidget* scale = childWithClass(*h.window.tuner(), "tuner__scale");
  ASSERT_NE(scale, nullptr);
  QTest::qWait(300);
  struct Step {
    const char* name;
    std::vector<PitchFrame> frames;
  };
  const auto sung = [](double cents) {
    return std::vector<PitchFrame>{
        {.hz = 440 * std::pow(2.0, cents / 1200), .confidence = 0.9, .voiced = true, .timestamp = 0.1}};
  };
  const std::vector<Step> steps = {
      {"in tune, glowing", sung(0)},       {"far sharp", sung(40)}, {"in tune again", sung(-3)},
      {"a step inside the glow", sung(2)}, {"far flat", sung(-45)}, {"silent", {}},
      {"in tune from silence", sung(1)},
  };
  for (const Step& step : steps) {
    std::vector<QRect> painted;
    {
      const PaintRegionRecorder recorder(scale, painted);
      h.setFrames(step.frames);
      QTest::qWait(300);  // the glide and the colour arrive
    }
    const QPoint at = scale->mapTo(&h.window, QPoint(0, 0));
    const QImage shown = h.window.screen()
                             ->grabWindow(h.window.winId(), at.x(), at.y(), scale->width(), scale->height())
                             .toImage();
    const QImage full = scale->grab().toImage();
    ASSERT_FALSE(shown.isNull()) << step.name;
    EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32), full.convertToFormat(QImage::Format_RGB32))
        << step.name;
    if (std::string(step.name) == "far sharp") {
      // Moving out of tune drops the glow (a class change repaints the whole scale); the
      // glide's steps repaint strips.
      EXPECT_GT(painted.size(), 2U) << step.name;
    }
    if (std::string(step.name) == "a step inside the glow") {
      ASSERT_FALSE(painted.empty());
      for (const QRect& rect : painted) EXPECT_LT(rect.width(), scale->width() / 4) << step.name;
    }
  }
}

// Paint events of every widget in one window.
class WindowPaintCounter final : public QObject {
 public:
  explicit WindowPaintCounter(const QWidget& window) : window_(window) {
    QApplication::instance()->installEventFilter(this);
  }
  ~WindowPaintCounter() override { QApplication::instance()->removeEventFilter(this); }
  WindowPaintCounter(const WindowPaintCounter&) = delete;
  WindowPaintCounter& operator=(const WindowPaintCounter&) = delete;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == &window_) {
      ++paints[static_cast<QWidget*>(watched)->metaObject()->className()];
    }
    return false;
  }
  std::map<std::string, int> paints;

 private:
  const QWidget& window_;
};

// Minimised, the window paints nothing however the pitch and the level change (its readouts
// wait, their animation timers asleep). Shown again, it shows at once, before any glide could
// have run, what a window that was never minimised shows once its readouts settled; later
// changes glide again.
TEST(Readouts, NothingPaintsWhileMinimisedAndShownAgainTheReadoutsAreCurrentAtOnce) {
  WindowHarness h;
  WindowHarness never;
  for (WindowHarness* w : {&h, &never}) {
    w->showAt(1100, 720);
    w->state().inputThresholdDb.set(-55);
    w->setFrames({{.hz = 440, .confidence = 0.9, .voiced = true, .timestamp = 0.1}});
  }
  QTest::qWait(300);
  h.window.showMinimized();
  QTest::qWait(100);
  {
    const WindowPaintCounter counter(h.window);
    for (int step = 1; step <= 5; ++step) {
      for (WindowHarness* w : {&h, &never}) {
        w->setFrames({{.hz = step % 2 == 0 ? 430.0 : 470.0,
                       .confidence = 0.5 + step * 0.05,
                       .voiced = true,
                       .timestamp = 0.1 + step * 0.016}});
        setOwned(w->state().inputLevelDb, step % 2 == 0 ? -70.0 : -12.0 - step);
      }
      QTest::qWait(60);
    }
    QTest::qWait(300);  // the never-minimised window's glides arrive
    for (const auto& [widget, count] : counter.paints)
      ADD_FAILURE() << widget << " painted " << count << " times";
  }

  h.window.showNormal();
  settleEvents();  // no wait: a glide would still be on its way
  const auto shown = [](WindowHarness& w, QWidget* part) {
    const QPoint at = part->mapTo(&w.window, QPoint(0, 0));
    return w.window.screen()
        ->grabWindow(w.window.winId(), at.x(), at.y(), part->width(), part->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  };
  const NoteDisplay& display = *h.window.noteDisplay();
  const NoteDisplay& neverDisplay = *never.window.noteDisplay();
  for (const auto& [label, neverLabel] :
       std::vector<std::pair<QLabel*, QLabel*>>{{display.nameLabel(), neverDisplay.nameLabel()},
                                                {display.hzLabel(), neverDisplay.hzLabel()},
                                                {display.centsLabel(), neverDisplay.centsLabel()},
                                                {display.confidenceLabel(), neverDisplay.confidenceLabel()},
                                                {display.dbLabel(), neverDisplay.dbLabel()}}) {
    EXPECT_EQ(label->text(), neverLabel->text());
  }
  EXPECT_EQ(display.dbLabel()->text(), "-17 dB");  // the last level, not one from before
  EXPECT_EQ(shown(h, h.window.noteDisplay()), shown(never, never.window.noteDisplay())) << "note display";
  EXPECT_EQ(shown(h, h.window.tuner()), shown(never, never.window.tuner())) << "tuner";

  LevelMeter& meter = *h.window.noteDisplay()->levelMeter();
  Tuner& tuner = *h.window.tuner();
  const int meterPaints = meter.paintCount();
  const int tunerPaints = tuner.scalePaintCount();
  h.setFrames({{.hz = 452, .confidence = 0.9, .voiced = true, .timestamp = 1}});
  setOwned(h.state().inputLevelDb, -60.0);
  QTest::qWait(300);
  EXPECT_GE(meter.paintCount() - meterPaints, 2) << "the bar glides again";
  EXPECT_GE(tuner.scalePaintCount() - tunerPaints, 2) << "the needle glides again";
}

}  // namespace
}  // namespace larkline::testing
