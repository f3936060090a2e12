// The settings panel: row texts with their values, visibility rules, coupling and export.
#include "ui/settings/settings_panel.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "owned_cell_test_access.h"
#include "window_harness.h"

namespace larkline::testing {
namespace {

// Opens the settings by setting the state flag, not by clicking the button, and lets the events
// run before it dereferences the window's panel pointer. The reference belongs to the window's
// current panel, so a test that closes the settings calls this again to get a fresh one.
SettingsPanel& openPanel(WindowHarness& h) {
  h.state().settingsOpen.set(true);
  settleEvents();
  return *h.window.settingsPanel();
}

TEST(SettingsPanel, RowsReadTheDefaultsInOrder) {
  WindowHarness h;
  h.showAt(1100, 720);
  SettingsPanel& panel = openPanel(h);
  // The positions matter beyond this test: the tests below read rows 7, 10 and 12 by index, so a
  // row inserted above them shifts those indices too.
  const std::vector<QString> expected = {"Export",
                                         "Language",
                                         "Audio source",
                                         "Input device (microphone)",
                                         "Echo cancellation",
                                         "Output device (speaker)",
                                         "Note naming",
                                         "Confidence threshold: 0.40",
                                         "Input threshold: -55 dB",
                                         "Display range",
                                         "Lower: C2",
                                         "Upper: C6",
                                         "Time axis (seconds): 30.0s",
                                         "Frame rate",
                                         "Precise pitch",
                                         "Pitch smoothing",
                                         "Note detection",
                                         "Latency (output to microphone)"};
  EXPECT_EQ(panel.rowTexts(), expected);
  EXPECT_EQ(panel.fpsSelector()->currentText(), "60 fps");
  EXPECT_EQ(panel.languageSelector()->currentText(), "English");
  // The sliders hold whole steps, not the shown values: 8 steps of 0.05 give the 0.40 in the row
  // text, and 60 steps of half a second give 30.0s. The input threshold is the exception, with one
  // step per dB.
  EXPECT_EQ(panel.confidenceSlider()->value(), 8);
  EXPECT_EQ(panel.thresholdSlider()->value(), -55);
  EXPECT_EQ(panel.historySlider()->value(), 60);

  // Changing the language retranslates the panel at once.
  panel.languageSelector()->setCurrentIndex(0);
  // QComboBox sends activated only when a user picks an item, so setCurrentIndex alone would not
  // count as a choice. The test sends the signal itself.
  emit panel.languageSelector()->activated(0);
  EXPECT_EQ(h.state().lang().peek(), Language::Japanese);
  EXPECT_EQ(panel.rowTexts()[0], "エクスポート");
  EXPECT_EQ(panel.namingSelector()->itemText(0), "英米式 (C D E…)");
  saveScreenshot(h.window, "window_settings_ja");
}

TEST(SettingsPanel, SlidersWriteTheirValues) {
  WindowHarness h;
  SettingsPanel& panel = openPanel(h);
  // 13 steps of 0.05 make 0.65. Both the stored value and the row text are read, since the text is
  // rebuilt from the value and could go stale on its own.
  panel.confidenceSlider()->setValue(13);
  EXPECT_DOUBLE_EQ(h.state().confidenceThreshold.peek(), 0.65);
  EXPECT_EQ(panel.rowTexts()[7], "Confidence threshold: 0.65");
  panel.thresholdSlider()->setValue(-42);
  EXPECT_EQ(h.state().inputThresholdDb.peek(), -42);
  // 3 steps of half a second make 1.5 s, which also shows that the stored value keeps its
  // fraction.
  panel.historySlider()->setValue(3);
  EXPECT_DOUBLE_EQ(h.state().historySeconds.peek(), 1.5);
  EXPECT_EQ(panel.rowTexts()[12], "Time axis (seconds): 1.5s");
  // A range moved elsewhere (following) shows in the panel at the nearest step.
  setOwned(h.state().viewLowerMidi, 47.6);
  // 47.6 lies between two whole semitones and rounds up to 48, which is C3 here, as C2 is 36. The
  // slider moves although nobody touched it.
  EXPECT_EQ(panel.lowerSlider()->value(), 48);
  EXPECT_EQ(panel.rowTexts()[10], "Lower: C3");
}

TEST(SettingsPanel, TheLowerSliderPushesTheUpperBound) {
  WindowHarness h;
  SettingsPanel& panel = openPanel(h);
  setOwned(h.state().viewUpperMidi, 84);
  // 82 would leave only 2 semitones below the upper bound of 84. The upper bound gives way instead
  // of the lower one being held back: it moves to 86, 4 semitones above the new lower bound, and
  // its slider moves along with it.
  panel.lowerSlider()->setValue(82);
  EXPECT_EQ(h.state().viewLowerMidi.peek(), 82);
  EXPECT_EQ(h.state().viewUpperMidi.peek(), 86);
  EXPECT_EQ(panel.upperSlider()->value(), 86);
}

TEST(SettingsPanel, TheSystemSourceDimsTheInputDeviceRow) {
  WindowHarness h;
  h.showAt(1100, 720);
  SettingsPanel& panel = openPanel(h);
  EXPECT_TRUE(panel.inputDeviceRow()->isEnabled());
  // Only the signal is sent and the selector's own index is left alone, so the source has to come
  // from the index the signal carries: 1 is the system's sound, 0 the microphone.
  emit panel.sourceSelector()->activated(1);
  EXPECT_EQ(h.state().inputSource.peek(), InputSource::System);
  EXPECT_FALSE(panel.inputDeviceRow()->isEnabled());
  // The row is disabled as a widget and also carries the modifier class, which is what a style
  // sheet can match to dim it. The base class has to stay in the string beside it.
  EXPECT_EQ(panel.inputDeviceRow()->property("class").toString(), "settings__row settings__row--disabled");
  saveScreenshot(h.window, "window_settings_system_source");
  emit panel.sourceSelector()->activated(0);
  EXPECT_TRUE(panel.inputDeviceRow()->isEnabled());
}

TEST(SettingsPanel, DevicesLockAndRefresh) {
  WindowHarness h;
  h.showAt(1100, 720);
  // Set before the panel opens, so that the panel starts in the locked state, with device names
  // unreadable and the prime button showing.
  setOwned(h.state().labelsAvailable, false);
  SettingsPanel& panel = openPanel(h);
  EXPECT_TRUE(panel.primeButton()->isVisible());
  panel.primeButton()->click();
  // The harness's priming callback does nothing but count, so this shows that one click asks the
  // host once. Names stay locked until the refresh below.
  EXPECT_EQ(h.primes, 1);
  // A baseline, not an assumed zero: refreshes made before this point must not count towards the
  // click.
  const std::size_t refreshes = h.monitor.devices.refreshTimesMs.size();
  panel.refreshButton()->click();
  EXPECT_EQ(h.monitor.devices.refreshTimesMs.size(), refreshes + 1);
  // The fake refresh makes names readable: the lock and its hint go.
  EXPECT_FALSE(panel.primeButton()->isVisible());
  EXPECT_EQ(panel.inputDeviceSelector()->itemText(0), "Default");
  EXPECT_EQ(panel.inputDeviceSelector()->itemText(2), "USB Mic");
  // The selector shows names while the state stores ids: item 2 reads "USB Mic" but has to be
  // stored as "usb-mic".
  emit panel.inputDeviceSelector()->activated(2);
  EXPECT_EQ(h.state().inputDeviceId.peek(), "usb-mic");
}

TEST(SettingsPanel, AClickAnywhereOnTheEchoRowTogglesIt) {
  WindowHarness h;
  h.showAt(1100, 720);
  SettingsPanel& panel = openPanel(h);
  EXPECT_FALSE(h.state().echoCancel().peek());
  clickAt(panel.echoRow(), QPoint(3, panel.echoRow()->height() - 3));  // on the hint
  EXPECT_TRUE(h.state().echoCancel().peek());
  EXPECT_TRUE(panel.echoCheck()->isChecked());
  // The opposite edge of the row, near its top. A second click has to undo the first, so a click
  // handled twice, once by the row and once by the box, would show up as no change.
  clickAt(panel.echoRow(), QPoint(3, 3));
  EXPECT_FALSE(h.state().echoCancel().peek());
}

// Both switches share one body, driven by a table of member function pointers: the box in the
// panel, the getter and setter in the state, and the default. A new switch of this kind needs only
// another line in the table.
TEST(SettingsPanel, ThePitchSwitchesStartAsStoredAndTheirBoxesTurnThemOverAndBack) {
  const struct {
    const char* name;
    QCheckBox* (SettingsPanel::*box)() const;
    const Cell<bool>& (AppState::*cell)() const;
    void (AppState::*set)(bool);
    bool byDefault;
  } cases[] = {
      {"precise", &SettingsPanel::preciseCheck, &AppState::precisePitch, &AppState::setPrecisePitch, true},
      {"smooth", &SettingsPanel::smoothCheck, &AppState::pitchSmoothing, &AppState::setPitchSmoothing, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh window for each case, so that the defaults are read from an untouched state and not
    // from what the case before left behind.
    WindowHarness h;
    h.showAt(1100, 720);
    SettingsPanel& panel = openPanel(h);
    // The inner parentheses are required: a call binds tighter than .*, so without them the
    // compiler would try to call c.box itself.
    QCheckBox* box = (panel.*c.box)();
    EXPECT_EQ((h.state().*c.cell)().peek(), c.byDefault);
    EXPECT_EQ(box->isChecked(), c.byDefault);
    // The user's direction, from box to state. The setter below then tests the other direction,
    // from state to box.
    box->click();
    EXPECT_EQ((h.state().*c.cell)().peek(), !c.byDefault);
    (h.state().*c.set)(c.byDefault);  // and the box follows the value
    EXPECT_EQ(box->isChecked(), c.byDefault);
  }
}

TEST(SettingsPanel, NoteDetectionStartsSimpleAndItsSelectorAndTheSettingFollowEachOther) {
  WindowHarness h;
  h.showAt(1100, 720);
  SettingsPanel& panel = openPanel(h);
  QComboBox* selector = panel.segmenterSelector();
  EXPECT_EQ(h.state().noteSegmenter().peek(), NoteSegmenter::Simple);
  EXPECT_EQ(selector->currentText(), "Simple");
  EXPECT_EQ(panel.exportButton(3)->text(), "Notes CSV");

  // As with the language, the index is set and activated is sent by hand, because setting an index
  // from code does not count as the user's choice.
  selector->setCurrentIndex(1);
  emit selector->activated(1);
  EXPECT_EQ(h.state().noteSegmenter().peek(), NoteSegmenter::Accurate);
  // Now the other way round: the setting changes in the state and the selector has to follow
  // without a signal from the user.
  h.state().setNoteSegmenter(NoteSegmenter::Simple);
  EXPECT_EQ(selector->currentIndex(), 0);

  h.state().setLang(Language::Japanese);
  const std::vector<QString> rows = panel.rowTexts();
  // Looks the row up by its text, not by index, so this check does not depend on where the row
  // stands.
  EXPECT_NE(std::ranges::find(rows, QString("音符の検出")), rows.end());
  EXPECT_EQ(selector->itemText(1), "高精度");
  EXPECT_EQ(panel.exportButton(3)->text(), "音符CSV");
}

TEST(SettingsPanel, AnExportMessageShowsAndIsGoneAfterReopening) {
  WindowHarness h;
  h.showAt(1100, 720);
  SettingsPanel& panel = openPanel(h);
  // isHidden reads the label's own flag. isVisible would also be false whenever a parent is not
  // shown, and so would prove less here.
  EXPECT_TRUE(panel.exportStatus()->isHidden());
  panel.exportButton(1)->click();
  settleEvents();
  EXPECT_EQ(panel.exportStatus()->text(), "No pitch history");
  EXPECT_FALSE(panel.exportStatus()->isHidden());
  // Nothing was proposed to the save dialog, so the export gave up before asking for a path: with
  // no pitch history the user sees the message and no file dialog.
  EXPECT_TRUE(h.dialog.proposed.empty());
  // The message must not outlive the dialog. The panel is fetched anew after reopening, because
  // the old reference may point to a panel that is gone.
  h.state().settingsOpen.set(false);
  SettingsPanel& again = openPanel(h);
  EXPECT_TRUE(again.exportStatus()->text().isEmpty());
}

}  // namespace
}  // namespace larkline::testing
