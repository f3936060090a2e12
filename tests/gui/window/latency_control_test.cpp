// The settings' latency row: measuring in the background, the outcome shown and kept, manual
// adjustment, and no measuring while monitoring.
#include "ui/settings/latency_control.h"

#include <gtest/gtest.h>

#include "owned_cell_test_access.h"
#include "ui/settings/settings_panel.h"
#include "window_harness.h"

namespace larkline::testing {
namespace {

// Opens the settings through the state and lets events settle before looking the control up in the
// panel. The reference belongs to the open panel, so a test that closes the settings has to call
// this again instead of keeping the old one.
LatencyControl& openLatency(WindowHarness& h) {
  h.state().settingsOpen.set(true);
  settleEvents();
  LatencyControl* control = h.window.settingsPanel()->latencyControl();
  EXPECT_NE(control, nullptr);
  return *control;
}

// The harness's latency port holds the measurement open until complete() delivers an outcome,
// which lets the test look at the button and the line in between.
TEST(LatencyControl, AMeasurementRunsInTheBackgroundAndSetsTheLatency) {
  WindowHarness h;
  h.state().inputDeviceId.set("mic_a");
  h.state().outputDeviceId.set("speaker_b");
  LatencyControl& control = openLatency(h);
  EXPECT_EQ(control.measureButton()->text(), "Measure latency");
  control.measureButton()->click();
  // The click returns at once: the port measures while the interface runs.
  EXPECT_EQ(h.latency.measures, 1);
  EXPECT_EQ(h.latency.lastInput, "mic_a");
  EXPECT_EQ(h.latency.lastOutput, "speaker_b");
  EXPECT_FALSE(control.measureButton()->isEnabled());
  EXPECT_EQ(control.statusLine()->text(), "Measuring…");
  control.measureButton()->click();  // disabled: no second measurement
  EXPECT_EQ(h.latency.measures, 1);

  h.latency.complete({.status = LatencyOutcome::Status::Measured, .latencyMs = 73.4});
  // The port reports a fraction and the state takes whole milliseconds: 73.4 becomes 73, in the
  // value box too.
  EXPECT_EQ(h.state().latencyMs().peek(), 73);
  EXPECT_EQ(control.valueBox()->value(), 73);
  EXPECT_EQ(control.statusLine()->text(), "Measured: 73 ms");
  EXPECT_TRUE(control.measureButton()->isEnabled());

  // The measured figure can still be adjusted by hand.
  control.valueBox()->setValue(120);
  EXPECT_EQ(h.state().latencyMs().peek(), 120);
  // A language change rewrites the button and the line.
  h.state().setLang(Language::Japanese);
  EXPECT_EQ(control.measureButton()->text(), "遅延を測定");
  // The line still says 73 although the latency is now 120: it reports the measurement's outcome,
  // not the current setting.
  EXPECT_EQ(control.statusLine()->text(), "測定結果: 73 ms");
}

// Each case starts in a fresh window from a latency of 140, so a failure that wrote anything to
// the setting would show in the state and in the box. The button must come back enabled, or the
// user could not try again.
TEST(LatencyControl, FailuresAreShownAndKeepTheLatency) {
  struct Case {
    LatencyOutcome outcome;
    QString says;
  };
  const std::vector<Case> cases{
      {{.status = LatencyOutcome::Status::NothingCameBack, .pulsesCounted = 1, .pulsesSent = 7},
       "Nothing came back: use the speakers rather than headphones, unmute the output and turn it up."},
      {{.status = LatencyOutcome::Status::Failed, .error = "input device not found: mic_a"},
       "Cannot measure: input device not found: mic_a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says.toStdString());
    WindowHarness h;
    h.state().setLatencyMs(140);
    LatencyControl& control = openLatency(h);
    control.measureButton()->click();
    h.latency.complete(c.outcome);
    EXPECT_EQ(control.statusLine()->text(), c.says);
    EXPECT_EQ(h.state().latencyMs().peek(), 140);
    EXPECT_EQ(control.valueBox()->value(), 140);
    EXPECT_TRUE(control.measureButton()->isEnabled());
  }
}

// The cause arrives as English parts joined by colons. A language change translates the two
// message parts, keeps the PulseAudio prefix, and needs no second measurement.
TEST(LatencyControl, AFailuresCauseIsShownInTheCurrentLanguage) {
  WindowHarness h;
  LatencyControl& control = openLatency(h);
  control.measureButton()->click();
  h.latency.complete({.status = LatencyOutcome::Status::Failed,
                      .error = "PulseAudio: no answer from the sound server: the input delivered nothing"});
  EXPECT_EQ(control.statusLine()->text(),
            "Cannot measure: PulseAudio: no answer from the sound server: the input delivered nothing");
  h.state().setLang(Language::Japanese);
  EXPECT_EQ(
      control.statusLine()->text(),
      QStringLiteral("測定できません: PulseAudio: サウンドサーバーが応答しません: 入力から何も届きません"));
}

TEST(LatencyControl, NotWhileMonitoring) {
  WindowHarness h;
  LatencyControl& control = openLatency(h);
  // Writes the running flag directly, so the control is seen to follow the state alone, in both
  // directions.
  setOwned(h.state().running, true);
  EXPECT_FALSE(control.measureButton()->isEnabled());
  EXPECT_EQ(control.measureButton()->toolTip(), "Stop monitoring to measure");
  // Qt ignores click() on a disabled button, so the port must not be reached.
  control.measureButton()->click();
  EXPECT_EQ(h.latency.measures, 0);
  setOwned(h.state().running, false);
  EXPECT_TRUE(control.measureButton()->isEnabled());
  EXPECT_TRUE(control.measureButton()->toolTip().isEmpty());
}

TEST(LatencyControl, ClosingTheSettingsCancelsARunningMeasurement) {
  WindowHarness h;
  LatencyControl& control = openLatency(h);
  control.measureButton()->click();
  ASSERT_TRUE(h.latency.running());
  h.state().settingsOpen.set(false);
  settleEvents();
  // Deferred deletions can stay queued through ordinary event processing, so they are delivered by
  // hand here. From this line on the first control must not be touched.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the closed panel goes
  EXPECT_EQ(h.latency.cancels, 1);
  EXPECT_FALSE(h.latency.running());
  // A new panel starts with the hint, not the old measurement's line.
  LatencyControl& again = openLatency(h);
  EXPECT_TRUE(again.measureButton()->isEnabled());
  // Only the first 20 characters of the hint are compared, which leaves the rest of its wording
  // free to change.
  EXPECT_EQ(again.statusLine()->text().left(20), "Plays short chirps t");
}

}  // namespace
}  // namespace larkline::testing
