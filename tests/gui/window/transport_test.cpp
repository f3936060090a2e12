// The transport controls bound to the controller: texts, visibility, looks and keys.
#include <gtest/gtest.h>

#include <QTest>

#include "ui/controls/transport_controls.h"
#include "window_harness.h"

namespace larkline::testing {
namespace {

// Follows one session from idle to running to recording and back to running, checking at each
// stage which buttons show and how they look. The style classes are compared as whole strings, so
// an extra or missing modifier fails.
TEST(TransportControls, StartShowsTheRunningButtonsAndTheStatus) {
  WindowHarness h;
  h.showAt(1100, 720);
  TransportControls& c = *h.window.controls();
  EXPECT_TRUE(c.startButton()->isVisible());
  EXPECT_FALSE(c.stopButton()->isVisible());
  EXPECT_FALSE(c.recButton()->isVisible());
  EXPECT_EQ(c.startButton()->fullText(), "▶ Start");
  EXPECT_EQ(c.startButton()->property("class").toString(), "btn btn--primary");
  EXPECT_EQ(c.playButton()->property("class").toString(), "btn btn--ghost");

  c.startButton()->click();
  // Starting and holding pass through the monitor's fake timers, so the tests run the due timers
  // before they read those states. Recording and following are read straight after the click or
  // key.
  h.monitor.timers.runDue();
  settleEvents();
  EXPECT_TRUE(h.state().running.peek());
  EXPECT_EQ(c.statusLabel()->text(), "Detecting");
  EXPECT_FALSE(c.startButton()->isVisible());
  // These four belong to a running monitor. The button's text is added to the failure message,
  // because the loop alone would not tell which one was missing.
  for (auto* button : {c.stopButton(), c.holdButton(), c.followButton(), c.recButton()}) {
    EXPECT_TRUE(button->isVisible()) << button->fullText().toStdString();
  }
  EXPECT_EQ(c.followButton()->property("class").toString(), "btn btn--active");  // Follow starts on
  EXPECT_EQ(c.holdButton()->toolTip(), "Freeze screen (HOLD)");

  c.recButton()->click();
  EXPECT_TRUE(h.state().recording.peek());
  EXPECT_EQ(c.recButton()->fullText(), "● REC");
  EXPECT_EQ(c.recButton()->toolTip(), "Stop recording");
  EXPECT_EQ(c.recButton()->property("class").toString(), "btn btn--rec");
  EXPECT_TRUE(c.pulsing());
  EXPECT_EQ(c.statusLabel()->text(), "Recording");
  saveScreenshot(h.window, "window_recording");
  // The same button stops the recording: its text goes back to the hollow circle and the pulse
  // ends, while the monitor was never told to stop.
  c.recButton()->click();
  EXPECT_EQ(c.recButton()->fullText(), "○ REC");
  EXPECT_FALSE(c.pulsing());
}

TEST(TransportControls, KeysActLikeTheirButtons) {
  WindowHarness h;
  h.showAt(1100, 720);
  QTest::keyClick(&h.window, Qt::Key_Space);
  h.monitor.timers.runDue();
  EXPECT_TRUE(h.state().running.peek());
  // Follow is on from the start, so the first press of F turns it off.
  QTest::keyClick(&h.window, Qt::Key_F);
  EXPECT_FALSE(h.state().following.peek());
  QTest::keyClick(&h.window, Qt::Key_H);
  h.monitor.timers.runDue();
  EXPECT_TRUE(h.state().held.peek());
  QTest::keyClick(&h.window, Qt::Key_R);
  EXPECT_TRUE(h.state().recording.peek());
  // Keys do nothing while the settings dialog covers the controls.
  h.state().settingsOpen.set(true);
  // Recording is on at this point, so a key that got through would turn it off. That it stays on
  // shows the key was ignored.
  QTest::keyClick(&h.window, Qt::Key_R);
  EXPECT_TRUE(h.state().recording.peek());
  h.state().settingsOpen.set(false);
  QTest::keyClick(&h.window, Qt::Key_Space);
  h.monitor.timers.runDue();
  EXPECT_FALSE(h.state().running.peek());
}

TEST(TransportControls, StartAndStopAreDisabledWhileBusy) {
  WindowHarness h;
  h.showAt(1100, 720);
  TransportControls& c = *h.window.controls();
  // Opening the fake capture now takes 500 ms, which keeps the controller busy long enough to be
  // looked at. Set before the click, since that is when the capture is opened.
  h.monitor.capture.openDelayMs = 500;
  c.startButton()->click();
  EXPECT_TRUE(h.monitor.controller.busy().peek());
  EXPECT_FALSE(c.startButton()->isEnabled());
  EXPECT_TRUE(c.playButton()->isEnabled());
  // The fake clock counts in seconds, so 0.5 covers the whole 500 ms delay. The clock moves first
  // and the timers run after it; the other way round, the opening would not be due yet.
  h.monitor.clock.advance(0.5);
  h.monitor.timers.runDue();
  EXPECT_FALSE(h.monitor.controller.busy().peek());
  EXPECT_TRUE(c.stopButton()->isEnabled());
}

TEST(TransportControls, ALongLabelEndsInAnEllipsis) {
  WindowHarness h;
  h.showAt(1100, 720);
  ElidingButton& play = *h.window.controls()->playButton();
  play.setFullText(QStringLiteral("▶ A very long label that cannot possibly fit into a narrow button"));
  // 80 px is far too narrow for the label, so the shown text has to be cut while the full text
  // stays stored.
  play.resize(80, play.height());
  EXPECT_TRUE(play.shownText().endsWith(QChar(0x2026))) << play.shownText().toStdString();
  // A minimum width of 0 lets a layout squeeze the button below its text's width. With the usual
  // hint the long label would widen the panel instead of being shortened.
  EXPECT_EQ(play.minimumSizeHint().width(), 0);
}

}  // namespace
}  // namespace larkline::testing
