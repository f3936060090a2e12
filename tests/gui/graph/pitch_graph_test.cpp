// The graph widget: frame clock, held redraws, follow, wheel, drag, pinch, hover and the
// keyboard strip's tones and presses.
#include "ui/graph/pitch_graph.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPointingDevice>
#include <QScreen>
#include <QTest>
#include <QTouchEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "control/guide/guide_scoring.h"
#include "control/guide/guide_session.h"
#include "core/audio/tone_mixer.h"
#include "core/export/midi_file.h"
#include "graph_test_support.h"
#include "midi_guide_file.h"
#include "monitor_fakes.h"
#include "owned_cell_test_access.h"
#include "temp_folder.h"
#include "warning_log.h"

namespace larkline {
namespace {

using testing::GraphFixture;
using testing::voicedFrame;

// One simulated touch screen for the whole test program: Qt keeps registered devices in use
// until the application ends, so it is never deleted (and stays reachable).
QPointingDevice* touchScreen() {
  static QPointingDevice* const device = QTest::createTouchDevice();
  return device;
}

// 840 x 480 with the default range 36..84: 10 px per semitone, MIDI 60 at y = 240.
class PitchGraphTest : public ::testing::Test {
 protected:
  PitchGraphTest() {
    graph = std::make_unique<PitchGraph>(f.ports());
    graph->setRefreshTimerActive(false);
    graph->resize(840, 480);
    graph->resizeGraph();
    graph->show();  // a hidden graph draws nothing on its clock
  }

  void appendVoiced(double midi, int count, double start = 1.0) {
    std::vector<PitchFrame> frames;
    frames.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) frames.push_back(voicedFrame(midi, start + i * 0.016));
    f.history.appendFrames(frames);
  }

  double lower() const { return f.state.viewLowerMidi.peek(); }
  double upper() const { return f.state.viewUpperMidi.peek(); }

  GraphFixture f;
  std::unique_ptr<PitchGraph> graph;
};

TEST_F(PitchGraphTest, FrameClockDrawsAtMostOncePerInterval) {
  f.state.setFps(30);
  const auto before = graph->pictureCount();
  // One second of refreshes at 144 Hz, a new frame before each.
  for (int i = 1; i <= 144; ++i) {
    appendVoiced(60, 1, i * 0.007);
    graph->animationFrame(i * 1000.0 / 144);
  }
  const auto drawn = graph->pictureCount() - before;
  EXPECT_GE(drawn, 29u);
  EXPECT_LE(drawn, 30u);
}

TEST_F(PitchGraphTest, NoFasterThanTheDisplay) {
  f.state.setFps(120);
  graph->setDisplayRefreshRate(60);
  const auto before = graph->pictureCount();
  for (int i = 1; i <= 250; ++i) {  // one second of 4 ms polls, a new frame before each
    appendVoiced(60, 1, i * 0.004);
    graph->animationFrame(i * 4.0);
  }
  EXPECT_LE(graph->pictureCount() - before, 61u);
  EXPECT_GE(graph->pictureCount() - before, 59u);
}

TEST_F(PitchGraphTest, DrawsOnlyWhatMoved) {
  appendVoiced(60, 8);
  graph->animationFrame(100);
  const auto drawn = graph->pictureCount();
  for (int i = 2; i <= 30; ++i) graph->animationFrame(i * 100.0);
  EXPECT_EQ(graph->pictureCount(), drawn) << "an unchanged picture is drawn again";

  struct Change {
    const char* name;
    std::function<void()> apply;
  };
  const std::vector<Change> changes = {
      {"a new frame", [&] { appendVoiced(61, 1, 2.0); }},
      {"the hover",
       [&] {
         graph->pointerMove(PitchGraph::kMousePointer, {400, 200});
       }},
      {"the view window", [&] { f.view.scrollPitch(1); }},
      {"the naming", [&] { f.state.namingSystem.set(NamingSystem::German); }},
  };
  double now = 3000;
  for (const Change& change : changes) {
    const auto before = graph->pictureCount();
    change.apply();
    graph->animationFrame(now += 100);
    EXPECT_EQ(graph->pictureCount(), before + 1) << change.name;
    graph->animationFrame(now += 100);
    EXPECT_EQ(graph->pictureCount(), before + 1) << change.name << " drawn twice";
  }
}

TEST_F(PitchGraphTest, HiddenOrMinimisedDrawsNothingAndTheTimerSleeps) {
  graph->setRefreshTimerActive(true);
  appendVoiced(60, 8);
  graph->animationFrame(100);
  graph->animationFrame(200);  // nothing moved
  EXPECT_FALSE(graph->refreshTimerRunning());
  appendVoiced(61, 1, 2.0);
  EXPECT_TRUE(graph->refreshTimerRunning()) << "a change wakes the loop";

  struct Away {
    const char* name;
    std::function<void()> leave;
  };
  const std::vector<Away> ways = {
      {"hidden", [&] { graph->hide(); }},
      {"minimised", [&] { graph->showMinimized(); }},
  };
  double now = 1000;
  double start = 3.0;
  for (const Away& away : ways) {
    away.leave();
    const auto before = graph->pictureCount();
    for (int i = 0; i < 10; ++i) {
      appendVoiced(62, 1, start += 0.016);
      graph->animationFrame(now += 100);
    }
    EXPECT_EQ(graph->pictureCount(), before) << away.name;
    EXPECT_FALSE(graph->refreshTimerRunning()) << away.name;
    graph->showNormal();
    graph->animationFrame(now += 100);
    EXPECT_EQ(graph->pictureCount(), before + 1) << away.name << ": shown again, the latest picture";
  }
  graph->setRefreshTimerActive(false);
}

TEST_F(PitchGraphTest, NothingDrawnOrFollowedWhileHeld) {
  appendVoiced(75, 8);
  setOwned(f.state.held, true);
  const auto before = graph->pictureCount();
  for (int i = 1; i <= 60; ++i) graph->animationFrame(i * 100.0);
  EXPECT_EQ(graph->pictureCount(), before);
  EXPECT_EQ(lower(), 36);
}

TEST_F(PitchGraphTest, HeldRedrawsOnNamingAndRangeChanges) {
  auto count = [&] { return graph->pictureCount(); };
  const auto start = count();
  f.state.namingSystem.set(NamingSystem::Japanese);  // not held: the loop will draw it
  EXPECT_EQ(count(), start);
  setOwned(f.state.held, true);
  EXPECT_EQ(count(), start + 1);
  f.state.namingSystem.set(NamingSystem::Karaoke);
  EXPECT_EQ(count(), start + 2);
  f.view.scrollPitch(-2);  // lower and upper change: at least one redraw
  EXPECT_GT(count(), start + 2);
  const auto afterScroll = count();
  graph->resize(600, 400);
  graph->resizeGraph();
  EXPECT_GT(count(), afterScroll);
  const auto afterResize = count();
  setOwned(f.state.held, false);
  EXPECT_EQ(count(), afterResize);
}

// The refresh timer ticks when the next picture is due on the frame clock's grid (60 fps:
// every 16.67 ms from 0), not at a fixed poll rate.
TEST_F(PitchGraphTest, TheRefreshTimerTicksWhenTheNextPictureIsDue) {
  graph->setDisplayRefreshRate(60);
  graph->setRefreshTimerActive(true);
  struct Tick {
    double nowMs;
    bool draws;
    int intervalMs;  // until the next grid point: ceil(next - now)
  };
  const std::vector<Tick> ticks = {
      {90, true, 10},   // drawn on the point at 83.3; the next is at 100
      {95, false, 5},   // early: waits the rest
      {101, true, 16},  // drawn on the point at 100; the next is at 116.7
      {117, true, 17},  // drawn on the point at 116.7; the next is at 133.3
  };
  double frameSeconds = 1;
  for (const Tick& tick : ticks) {
    appendVoiced(60, 1, frameSeconds += 0.016);  // something new to draw each time
    const auto before = graph->pictureCount();
    graph->animationFrame(tick.nowMs);
    EXPECT_EQ(graph->pictureCount(), before + (tick.draws ? 1 : 0)) << "at " << tick.nowMs;
    EXPECT_TRUE(graph->refreshTimerRunning()) << "at " << tick.nowMs;
    EXPECT_EQ(graph->refreshIntervalMs(), tick.intervalMs) << "at " << tick.nowMs;
  }
}

TEST_F(PitchGraphTest, FollowMovesTheRangeOneStepPerPicture) {
  appendVoiced(70, 8);
  graph->animationFrame(90);  // on the 60 fps grid the picture counts from 83.3 ms
  EXPECT_NEAR(lower(), 36.5, 1e-9);
  graph->animationFrame(95);  // inside the interval: no picture, no step
  EXPECT_NEAR(lower(), 36.5, 1e-9);
  graph->animationFrame(200);
  EXPECT_NEAR(lower(), 36.975, 1e-9);
  setOwned(f.state.following, false);
  graph->animationFrame(300);
  EXPECT_NEAR(lower(), 36.975, 1e-9);
}

TEST_F(PitchGraphTest, FollowWaitsForADragButNotForAKey) {
  appendVoiced(70, 8);
  graph->pointerDown(7, {400, 200}, true);
  graph->animationFrame(100);
  EXPECT_EQ(lower(), 36);
  graph->pointerUp(7, true);
  graph->pointerDown(8, {20, 200}, true);  // a key on the strip
  graph->animationFrame(200);
  EXPECT_NEAR(lower(), 36.5, 1e-9);
}

TEST_F(PitchGraphTest, WheelZoomKeepsThePitchUnderThePointer) {
  const double y = 120;  // MIDI 72
  graph->wheel(100, y, false);
  EXPECT_NEAR(upper() - lower(), 48 * std::exp(0.15), 1e-9);
  EXPECT_NEAR(lower() + (1 - y / 480) * (upper() - lower()), 72, 1e-9);
  graph->wheel(-100, y, false);
  EXPECT_NEAR(upper() - lower(), 48, 1e-9);
}

TEST_F(PitchGraphTest, ShiftWheelZoomsTime) {
  graph->wheel(100, 240, true);  // already at the longest span
  EXPECT_EQ(f.state.historySeconds.peek(), 30);
  EXPECT_EQ(lower(), 36);
  graph->wheel(-100, 240, true);
  EXPECT_NEAR(f.state.historySeconds.peek(), 30 * std::exp(-0.15), 1e-9);
}

TEST_F(PitchGraphTest, DragScrollsWholeSemitonesWithCarry) {
  graph->pointerDown(PitchGraph::kMousePointer, {400, 200}, false);
  EXPECT_EQ(graph->cursor().shape(), Qt::ClosedHandCursor);
  graph->pointerMove(PitchGraph::kMousePointer, {400, 206});
  EXPECT_EQ(lower(), 36);
  graph->pointerMove(PitchGraph::kMousePointer, {400, 212});
  EXPECT_NEAR(lower(), 37, 1e-9);  // moving down raises the window
  EXPECT_NEAR(graph->dragCarry(), 0.2, 1e-9);
  graph->pointerUp(PitchGraph::kMousePointer, false);
  EXPECT_EQ(graph->cursor().shape(), Qt::OpenHandCursor);
  EXPECT_EQ(graph->dragCarry(), 0);
}

TEST_F(PitchGraphTest, PinchZoomsBothAxesAndIgnoresTouchingFingers) {
  f.view.zoomTime(0.5);  // 15 s, room to zoom either way
  graph->pointerDown(1, {400, 190}, true);
  graph->pointerDown(2, {400, 290}, true);
  ASSERT_EQ(graph->pinchDistance(), 100);
  graph->pointerMove(2, {400, 390});  // spread to 200: ratio 0.5, mid y 290
  EXPECT_NEAR(upper() - lower(), 24, 1e-9);
  EXPECT_NEAR(f.state.historySeconds.peek(), 7.5, 1e-9);
  const double lo = lower();
  const double hi = upper();
  graph->pointerMove(2, {400, 190.5});  // 0.5 px apart: nothing changes
  EXPECT_EQ(lower(), lo);
  EXPECT_EQ(upper(), hi);
  EXPECT_EQ(graph->pinchDistance(), 200);
  // One finger lifts: the other drags on.
  graph->pointerUp(1, true);
  EXPECT_FALSE(graph->pinchDistance().has_value());
  EXPECT_EQ(graph->dragPointerCount(), 1u);
}

TEST_F(PitchGraphTest, HoverFromTheMouseStaysUntilLeaveAndFromTouchUntilLift) {
  graph->pointerMove(PitchGraph::kMousePointer, {500, 100});
  EXPECT_EQ(graph->hoverX(), 500);
  graph->pointerDown(PitchGraph::kMousePointer, {500, 100}, false);
  graph->pointerUp(PitchGraph::kMousePointer, false);
  EXPECT_EQ(graph->hoverX(), 500);
  graph->pointerLeave();
  EXPECT_FALSE(graph->hoverX().has_value());
  graph->pointerDown(3, {300, 100}, true);
  graph->pointerMove(3, {310, 100});
  EXPECT_EQ(graph->hoverX(), 310);
  graph->pointerUp(3, true);
  EXPECT_FALSE(graph->hoverX().has_value());
}

TEST_F(PitchGraphTest, OtherMouseButtonsDoNothing) {
  for (const Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 240), QPointF(20, 240), button, button,
                      Qt::NoModifier);
    QApplication::sendEvent(graph.get(), &press);
    QMouseEvent plot(QEvent::MouseButtonPress, QPointF(400, 240), QPointF(400, 240), button, button,
                     Qt::NoModifier);
    QApplication::sendEvent(graph.get(), &plot);
  }
  EXPECT_TRUE(f.pressList().empty());
  EXPECT_TRUE(f.tones.requests.empty());
  EXPECT_EQ(graph->dragPointerCount(), 0u);
  QMouseEvent left(QEvent::MouseButtonPress, QPointF(40, 240), QPointF(40, 240), Qt::LeftButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(graph.get(), &left);
  ASSERT_EQ(f.pressList().size(), 1u);  // exactly x = 40 is on the strip
  EXPECT_EQ(f.pressList()[0].midi, 60);
}

TEST_F(PitchGraphTest, WheelEventsZoomByNotches) {
  // One notch away from the user (angle +120) is a scroll up of 100 px: zoom in.
  QWheelEvent up(QPointF(400, 240), QPointF(400, 240), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                 Qt::NoScrollPhase, false);
  QApplication::sendEvent(graph.get(), &up);
  EXPECT_NEAR(upper() - lower(), 48 * std::exp(-0.15), 1e-9);
  EXPECT_TRUE(up.isAccepted());
  // Touchpads give pixels, which win over the angle.
  QWheelEvent pixels(QPointF(400, 240), QPointF(400, 240), QPoint(0, -100), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(graph.get(), &pixels);
  EXPECT_NEAR(upper() - lower(), 48, 1e-9);
  // Shift+wheel that arrives as a horizontal turn still zooms time.
  QWheelEvent shifted(QPointF(400, 240), QPointF(400, 240), QPoint(), QPoint(120, 0), Qt::NoButton,
                      Qt::ShiftModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(graph.get(), &shifted);
  EXPECT_NEAR(f.state.historySeconds.peek(), 30 * std::exp(-0.15), 1e-9);
}

TEST_F(PitchGraphTest, MouseEventsHoverAndLeave) {
  QMouseEvent move(QEvent::MouseMove, QPointF(500, 100), QPointF(500, 100), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(graph.get(), &move);
  EXPECT_EQ(graph->hoverX(), 500);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(graph.get(), &leave);
  EXPECT_FALSE(graph->hoverX().has_value());
}

TEST_F(PitchGraphTest, TouchEventsPlayKeysAndDrag) {
  graph->show();  // touch points reach a widget through its window
  ASSERT_TRUE(QTest::qWaitForWindowExposed(graph.get()));
  QTest::touchEvent(graph.get(), touchScreen()).press(1, QPoint(20, 240));
  ASSERT_EQ(f.tones.requests.size(), 1u);
  EXPECT_EQ(f.tones.requests[0].midi, 60);
  f.tones.complete(0);
  QTest::touchEvent(graph.get(), touchScreen()).stationary(1).press(2, QPoint(400, 200));
  EXPECT_EQ(graph->dragPointerCount(), 1u);
  QTest::touchEvent(graph.get(), touchScreen()).stationary(1).move(2, QPoint(400, 212));
  EXPECT_NEAR(lower(), 37, 1e-9);
  EXPECT_EQ(graph->hoverX(), 400);
  QTest::touchEvent(graph.get(), touchScreen()).release(1, QPoint(20, 240)).stationary(2);
  EXPECT_TRUE(f.tones.live.empty());
  QTest::touchEvent(graph.get(), touchScreen()).release(2, QPoint(400, 212));
  EXPECT_EQ(graph->dragPointerCount(), 0u);
  EXPECT_FALSE(graph->hoverX().has_value());
}

TEST_F(PitchGraphTest, KeyPressSoundsUntilRelease) {
  graph->pointerDown(PitchGraph::kMousePointer, {20, 240}, false);
  ASSERT_EQ(f.pressList().size(), 1u);
  EXPECT_EQ(f.pressList()[0].duration, 60);
  ASSERT_EQ(f.tones.requests.size(), 1u);
  EXPECT_EQ(f.tones.requests[0].midi, 60);
  f.tones.complete(0);
  EXPECT_EQ(f.tones.live.size(), 1u);
  f.clock.advance(0.5);
  graph->pointerUp(PitchGraph::kMousePointer, false);
  EXPECT_TRUE(f.tones.live.empty());
  EXPECT_LT(f.pressList()[0].duration, 60);  // ended
}

TEST_F(PitchGraphTest, SlidingChangesKeyAndKeepsNoToneWithoutAKey) {
  graph->pointerDown(1, {20, 240}, true);  // 60
  graph->pointerMove(1, {20, 243});        // still 60: nothing
  EXPECT_EQ(f.tones.requests.size(), 1u);
  graph->pointerMove(1, {500, 250});  // 59, beyond the strip: only height counts
  ASSERT_EQ(f.tones.requests.size(), 2u);
  EXPECT_EQ(f.tones.requests[1].midi, 59);
  ASSERT_EQ(f.pressList().size(), 2u);
  graph->pointerMove(1, {20, 240});  // back to 60
  ASSERT_EQ(f.tones.requests.size(), 3u);
  // The late tones of 60 (first) and 59 complete now: neither is the latest request.
  f.tones.complete(0);
  f.tones.complete(1);
  EXPECT_TRUE(f.tones.live.empty());
  f.tones.complete(2);
  EXPECT_EQ(f.tones.live.size(), 1u);
  graph->pointerUp(1, true);
  EXPECT_TRUE(f.tones.live.empty());
}

TEST_F(PitchGraphTest, LosingThePointerEndsHeldKeysAndDragsAsARelease) {
  struct Loss {
    const char* name;
    QEvent::Type type;
  };
  for (const Loss& loss :
       {Loss{"window deactivated", QEvent::WindowDeactivate}, Loss{"mouse grab taken", QEvent::UngrabMouse},
        Loss{"graph hidden", QEvent::Hide}}) {
    SCOPED_TRACE(loss.name);
    f.tones.requests.clear();
    graph->pointerDown(PitchGraph::kMousePointer, {20, 240}, false);  // a key held with the mouse
    graph->pointerDown(3, {20, 200}, true);                           // and one with a finger
    graph->pointerDown(4, {400, 200}, true);                          // a finger dragging
    f.tones.completeAll();
    ASSERT_EQ(f.tones.live.size(), 2u);
    const std::size_t pressCount = f.pressList().size();
    f.clock.advance(0.5);
    QEvent event(loss.type);
    QApplication::sendEvent(graph.get(), &event);
    EXPECT_TRUE(f.tones.live.empty());
    EXPECT_EQ(graph->dragPointerCount(), 0u);
    EXPECT_EQ(graph->cursor().shape(), Qt::OpenHandCursor);
    for (std::size_t i = pressCount - 2; i < pressCount; ++i) EXPECT_LT(f.pressList()[i].duration, 60);
    // The next press on the same key starts afresh.
    graph->pointerDown(PitchGraph::kMousePointer, {20, 240}, false);
    EXPECT_EQ(f.tones.requests.size(), 3u);
    graph->pointerUp(PitchGraph::kMousePointer, false);
  }
}

TEST_F(PitchGraphTest, ATouchCancelWithoutPointsEndsTheTouchesButNotTheMouse) {
  graph->pointerDown(PitchGraph::kMousePointer, {20, 240}, false);
  graph->pointerDown(5, {20, 200}, true);
  graph->pointerDown(6, {400, 200}, true);
  f.tones.completeAll();
  QTouchEvent cancel(QEvent::TouchCancel, touchScreen());
  QApplication::sendEvent(graph.get(), &cancel);
  EXPECT_EQ(f.tones.live.size(), 1u);  // the mouse still holds its key
  EXPECT_EQ(graph->dragPointerCount(), 0u);
  graph->pointerUp(PitchGraph::kMousePointer, false);
  EXPECT_TRUE(f.tones.live.empty());
}

TEST_F(PitchGraphTest, ToneCompletingAfterReleaseIsReleasedAtOnce) {
  graph->pointerDown(1, {20, 240}, true);
  graph->pointerUp(1, true);
  graph->pointerDown(1, {20, 240}, true);  // the same pointer id presses again
  f.tones.complete(0);
  EXPECT_TRUE(f.tones.live.empty());
  f.tones.complete(1);
  EXPECT_EQ(f.tones.live.size(), 1u);
  graph->pointerUp(1, true);
  EXPECT_TRUE(f.tones.live.empty());
}

TEST_F(PitchGraphTest, RandomSequencesLeaveNoToneSounding) {
  // Pointers press, slide, release and complete in a scrambled but fixed order.
  unsigned seed = 12345;
  auto next = [&](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  std::set<int> down;
  for (int step = 0; step < 2000; ++step) {
    const int id = static_cast<int>(next(3));
    const double y = 100 + next(200);
    switch (next(4)) {
      case 0:
        if (!down.contains(id)) {
          graph->pointerDown(id, {10, y}, true);
          down.insert(id);
        }
        break;
      case 1:
        graph->pointerMove(id, {10, y});
        break;
      case 2:
        graph->pointerUp(id, true);
        down.erase(id);
        break;
      default:
        for (std::size_t i = 0; i < f.tones.requests.size(); ++i) {
          if (!f.tones.requests[i].completed && next(2) == 0) f.tones.complete(i);
        }
    }
    // At most one sounding tone per pointer that is down.
    ASSERT_LE(f.tones.live.size(), down.size()) << step;
  }
  for (const int id : down) graph->pointerUp(id, true);
  f.tones.completeAll();
  EXPECT_TRUE(f.tones.live.empty());
}

TEST_F(PitchGraphTest, TwoPointersOnOneKeyShareThePressButNotTheTone) {
  graph->pointerDown(1, {20, 240}, true);
  graph->pointerDown(2, {10, 241}, true);
  f.tones.completeAll();
  EXPECT_EQ(f.pressList().size(), 1u);
  EXPECT_EQ(f.tones.live.size(), 2u);
  graph->pointerUp(1, true);
  EXPECT_EQ(f.tones.live.size(), 1u);
  EXPECT_LT(f.pressList()[0].duration, 60);
  graph->pointerUp(2, true);
  EXPECT_TRUE(f.tones.live.empty());
}

TEST_F(PitchGraphTest, FailedToneWarnsOnPressOnlyAndThePressStays) {
  const testing::WarningLog log;
  graph->pointerDown(1, {20, 240}, true);
  f.tones.complete(0, false);
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"startTone: no output"}));
  EXPECT_EQ(f.pressList().size(), 1u);
  graph->pointerMove(1, {20, 260});
  f.tones.complete(1, false);
  EXPECT_EQ(log.messages().size(), 1u);
  EXPECT_EQ(f.pressList().size(), 2u);
}

TEST_F(PitchGraphTest, DestroyingTheGraphSilencesHeldKeys) {
  graph->pointerDown(1, {20, 240}, true);
  graph->pointerDown(2, {20, 100}, true);
  f.tones.complete(0);
  graph.reset();
  EXPECT_TRUE(f.tones.live.empty());
  f.tones.complete(1);  // completes after the widget is gone
  EXPECT_TRUE(f.tones.live.empty());
  for (const ReferencePress& p : f.pressList()) EXPECT_LT(p.duration, 60);
}

TEST_F(PitchGraphTest, EmptyBoxGetsAOneByOneSurface) {
  graph->resize(0, 0);
  graph->resizeGraph();
  EXPECT_EQ(graph->surface().size(), QSize(1, 1));
}

TEST_F(PitchGraphTest, StartsWithTheGrabCursor) { EXPECT_EQ(graph->cursor().shape(), Qt::OpenHandCursor); }

// The strip against the real tone mixer: after every release and the 140 ms tail, no voice.
// With a guide the axis leads the voice by a quarter; the guide's bars follow its transpose
// and the latency.
TEST(PitchGraphGuide, BarsFollowTheGuideItsTransposeAndTheLatency) {
  GraphFixture f;
  const testing::TempFolder folder("graph-guide");
  const std::vector<NoteSegment> notes = {{.startTime = 0, .pitchMidi = 60, .duration = 1},
                                          {.startTime = 1, .pitchMidi = 64, .duration = 1},
                                          {.startTime = 2, .pitchMidi = 67, .duration = 10}};
  const auto path = testing::writeMidiGuide(folder.path() / "line.mid", notes);
  GuideSession guide(f.store);
  const std::unique_ptr<PitchGraph> made = f.graph(&guide);
  PitchGraph& graph = *made;
  std::vector<PitchFrame> frames;
  for (int i = 0; i < 62; ++i) frames.push_back(voicedFrame(60, 1.0 + i * 0.016));
  f.history.appendFrames(frames);
  // 26.7 px per second; the voice ends at 1.976 s, the axis at 9.476 s: G4 (y 170) fills
  // x 640 .. 840; transposed to A4, y 150.
  const auto pixel = [&](int x, int y) {
    graph.drawGraph();
    return graph.surface().pixel(x, y);
  };
  const QRgb plainG = pixel(800, 171);
  // A4's row without a guide.
  std::map<int, QRgb> plain;
  for (const int x : {650, 690, 800, 830}) plain[x] = pixel(x, 151);
  const auto plainA = [&](int x) { return plain.at(x); };
  ASSERT_EQ(guide.open(path.string()), std::nullopt);
  EXPECT_NE(pixel(800, 171), plainG);
  EXPECT_TRUE(guide.setTranspose(2));
  EXPECT_EQ(pixel(800, 171), plainG);
  EXPECT_NE(pixel(800, 151), plainA(800));
  EXPECT_NE(pixel(650, 151), plainA(650));
  // Compared this much later, shown this much later: 1 s of latency moves A4's start from
  // x 640 to 667, a guide starting 5 s into the take to x 800.
  f.state.setLatencyMs(1000);
  EXPECT_EQ(pixel(650, 151), plainA(650));
  EXPECT_NE(pixel(690, 151), plainA(690));
  guide.setStartSeconds(5);
  EXPECT_EQ(pixel(690, 151), plainA(690));
  EXPECT_NE(pixel(830, 151), plainA(830));
}

// With echo cancellation the cleaned microphone comes later than the raw one the latency was
// measured on; the score allows for that once the input has opened, and the bars move with it,
// so they sit where the voice is compared with them. The fake input's delay is a whole second
// so that the move shows plainly (the canceller's own is 10 ms).
TEST(PitchGraphGuide, BarsAllowForTheInputsDelayAsTheScoreDoes) {
  GraphFixture f;
  testing::MonitorHarness takes;
  takes.state.setEchoCancel(true);
  takes.capture.echoDelaySeconds = 1.0;
  const testing::TempFolder folder("graph-guide-delay");
  const auto path = testing::writeMidiGuide(folder.path() / "line.mid",
                                            {{.startTime = 2, .pitchMidi = 67, .duration = 10}});
  GuideSession guide(f.store);
  const GuideScoring scoring{takes.state, guide, &takes.controller};
  const std::unique_ptr<PitchGraph> made = f.graph(&guide, &scoring);
  PitchGraph& graph = *made;
  std::vector<PitchFrame> frames;
  for (int i = 0; i < 62; ++i) frames.push_back(voicedFrame(60, 1.0 + i * 0.016));
  f.history.appendFrames(frames);
  const auto pixel = [&](int x) {
    graph.drawGraph();
    return graph.surface().pixel(x, 171);
  };
  // G4's row without a guide, then with it: the bar starts at x 640 (26.7 px per second).
  const QRgb plain650 = pixel(650);
  const QRgb plain690 = pixel(690);
  ASSERT_EQ(guide.open(path.string()), std::nullopt);
  EXPECT_NE(pixel(650), plain650);
  // The input opens with its delay: the bar starts a second later, at x 667.
  takes.startRunning();
  ASSERT_DOUBLE_EQ(scoring.latencySeconds(), 1.0);
  EXPECT_EQ(pixel(650), plain650);
  EXPECT_NE(pixel(690), plain690);
}

// A loop on: its passes are marked from the guide's time 0, every second one shaded, and
// nothing before it; the loop off, the picture is as before.
TEST(PitchGraphGuide, ALoopOnMarksItsPassesFromTheGuidesStart) {
  GraphFixture f;
  const testing::TempFolder folder("graph-guide");
  const std::vector<NoteSegment> notes = {{.startTime = 0, .pitchMidi = 60, .duration = 1},
                                          {.startTime = 1, .pitchMidi = 64, .duration = 3}};
  GuideSession guide(f.store);
  ASSERT_EQ(guide.open(testing::writeMidiGuide(folder.path() / "line.mid", notes).string()), std::nullopt);
  const std::unique_ptr<PitchGraph> made = f.graph(&guide);
  PitchGraph& graph = *made;
  std::vector<PitchFrame> frames;
  for (int i = 0; i < 62; ++i) frames.push_back(voicedFrame(60, 1.0 + i * 0.016));
  f.history.appendFrames(frames);
  // 26.7 px per second with the axis at 9.476 s; the guide starts at 1 s of input time
  // (x 614): 2 s passes begin at x 614, 667, 720, 774, 827; the second is shaded along the
  // top. Row 2 is far above every note.
  guide.setStartSeconds(1);
  const auto row = [&] {
    graph.drawGraph();
    std::map<int, QRgb> pixels;
    for (const int x : {560, 614, 630, 667, 694, 720, 747}) pixels[x] = graph.surface().pixel(x, 2);
    return pixels;
  };
  const std::map<int, QRgb> plain = row();
  ASSERT_EQ(guide.setLoop({0, 2}), std::nullopt);
  guide.setLoopOn(true);
  const std::map<int, QRgb> looped = row();
  EXPECT_EQ(looped.at(560), plain.at(560));  // before the guide starts: the count-in
  for (const int mark : {614, 667, 720}) EXPECT_NE(looped.at(mark), plain.at(mark)) << mark;
  EXPECT_EQ(looped.at(630), plain.at(630));  // inside the first pass
  EXPECT_NE(looped.at(694), plain.at(694));  // the second pass, shaded
  EXPECT_EQ(looped.at(747), plain.at(747));  // the third
  guide.setLoopOn(false);
  EXPECT_EQ(row(), plain);
}

// Only the parts of a picture that can differ from the one before go on screen; what the
// window then shows must still be the whole picture, pixel for pixel, while the melody and
// the guide scroll, the view follows, the hover moves and the naming changes.
TEST(PitchGraphScreen, TheWindowShowsTheWholePictureThoughOnlyItsChangesArePutThere) {
  GraphFixture f;
  const testing::TempFolder folder("graph-screen");
  std::vector<NoteSegment> notes;
  for (int k = 0; k < 40; ++k)
    notes.push_back({.startTime = k * 0.6, .pitchMidi = 57 + (k * 5) % 14, .duration = 0.5});
  GuideSession guide(f.store);
  ASSERT_EQ(guide.open(testing::writeMidiGuide(folder.path() / "line.mid", notes).string()), std::nullopt);
  const std::unique_ptr<PitchGraph> made = f.graph(&guide);
  PitchGraph& graph = *made;
  graph.show();
  QApplication::processEvents();
  // The area of the widget each paint event covered.
  std::vector<qint64> painted;
  struct PaintRecorder final : QObject {
    explicit PaintRecorder(std::vector<qint64>& to) : areas(to) {}
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() != QEvent::Paint) return false;
      qint64 area = 0;
      for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
        area += qint64{r.width()} * r.height();
      areas.push_back(area);
      return false;
    }
    std::vector<qint64>& areas;
  } recorder(painted);
  graph.installEventFilter(&recorder);
  int partial = 0;
  for (int step = 0; step < 60; ++step) {
    std::vector<PitchFrame> frames;
    for (int i = 0; i < 4; ++i) {
      const double t = 1.0 + (step * 4 + i) * 0.016;
      // A leap at step 20 makes the view follow for a while.
      frames.push_back(voicedFrame((step < 20 ? 60 : 72) + 2 * std::sin(t * 3), t));
    }
    f.history.appendFrames(frames);
    graph.pointerMove(PitchGraph::kMousePointer, {100.0 + step * 11, 200});
    if (step == 40) f.state.namingSystem.set(NamingSystem::German);
    if (step == 50) graph.pointerLeave();
    painted.clear();
    graph.animationFrame(1000 + step * 100.0);
    QApplication::processEvents();
    const QImage shown = graph.screen()->grabWindow(graph.winId(), 0, 0, 840, 480).toImage();
    ASSERT_EQ(shown.convertToFormat(QImage::Format_RGB32),
              graph.surface().convertToFormat(QImage::Format_RGB32))
        << "step " << step;
    const bool most = std::ranges::any_of(painted, [](qint64 area) { return area > 840 * 480 * 3 / 4; });
    if (!painted.empty() && !most) ++partial;
  }
  graph.removeEventFilter(&recorder);
  // Most pictures change a part of the window only (the view's glide after the leap and the
  // new naming change all of it).
  EXPECT_GT(partial, 30);
}

// Minimised, the graph draws and paints nothing while the melody and the hover move on; shown
// again, its window shows at once, before any tick of its clock, what the window of a graph
// that was never minimised shows, pixel for pixel.
TEST(PitchGraphScreen, ShownAgainAfterMinimisedItShowsWhatANeverMinimisedGraphShows) {
  GraphFixture f;
  GraphFixture neverF;
  const std::unique_ptr<PitchGraph> graph = f.graph();
  const std::unique_ptr<PitchGraph> never = neverF.graph();
  for (PitchGraph* g : {graph.get(), never.get()}) g->show();
  QApplication::processEvents();
  const auto shown = [](PitchGraph& g) {
    return g.screen()->grabWindow(g.winId(), 0, 0, 840, 480).toImage().convertToFormat(QImage::Format_RGB32);
  };
  double now = 1000;
  for (int step = 0; step < 30; ++step) {
    std::vector<PitchFrame> frames;
    for (int i = 0; i < 8; ++i) {
      const double t = 1.0 + (step * 8 + i) * 0.016;
      frames.push_back(voicedFrame(60 + 2 * std::sin(t * 3), t));  // inside the view: nothing to follow
    }
    for (GraphFixture* fixture : {&f, &neverF}) fixture->history.appendFrames(frames);
    for (PitchGraph* g : {graph.get(), never.get()})
      g->pointerMove(PitchGraph::kMousePointer, {100.0 + step * 20, 200});
    if (step == 10) {
      graph->showMinimized();
      QApplication::processEvents();
    }
    const auto pictures = graph->pictureCount();
    std::uint64_t paints = 0;
    {
      struct PaintCounter final : QObject {
        explicit PaintCounter(std::uint64_t& to) : count(to) {}
        bool eventFilter(QObject*, QEvent* event) override {
          if (event->type() == QEvent::Paint) ++count;
          return false;
        }
        std::uint64_t& count;
      } counter(paints);
      graph->installEventFilter(&counter);
      now += 100;
      for (PitchGraph* g : {graph.get(), never.get()}) g->animationFrame(now);
      QApplication::processEvents();
      graph->removeEventFilter(&counter);
    }
    if (step >= 10) {
      ASSERT_EQ(graph->pictureCount(), pictures) << "drawn while minimised, step " << step;
      ASSERT_EQ(paints, 0U) << "painted while minimised, step " << step;
    }
  }
  graph->showNormal();
  QApplication::processEvents();
  EXPECT_EQ(shown(*graph), shown(*never));
}

TEST(PitchGraphMixer, ReleasedKeysLeaveTheMixerSilent) {
  ToneMixer mixer(48000.0);
  CallbackToneStarter starter([&](int midi) { return mixer.startTone(midi); },
                              [&](const ToneVoice& voice) { mixer.releaseTone(voice); });
  GraphFixture f(&starter);
  PitchGraph graph(f.ports());
  graph.setRefreshTimerActive(false);
  graph.resize(840, 480);
  graph.resizeGraph();
  std::vector<float> block(480);  // 10 ms
  graph.pointerDown(1, {20, 240}, true);
  graph.pointerMove(1, {20, 200});
  graph.pointerDown(2, {20, 300}, true);
  mixer.render(block);
  EXPECT_EQ(mixer.activeVoices(), 3u);  // 60 in its release, 64 and 54 sounding
  graph.pointerUp(1, true);
  graph.pointerUp(2, true);
  for (int i = 0; i < 20; ++i) mixer.render(block);
  EXPECT_EQ(mixer.activeVoices(), 0u);
}

}  // namespace
}  // namespace larkline
