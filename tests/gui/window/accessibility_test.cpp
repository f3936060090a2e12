// What assistive tools see through Qt's accessibility interfaces: worded names in both
// languages, the roles and states of the controls, the graph as a picture naming the note,
// the note readout's pace of change events, and the settings' tab order.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <map>

#include "owned_cell_test_access.h"
#include "ui/controls/transport_controls.h"
#include "ui/readouts/note_display.h"
#include "ui/readouts/readout_text.h"
#include "ui/settings/latency_control.h"
#include "ui/settings/settings_panel.h"
#include "ui/shell/accessible_text_throttle.h"
#include "window_harness.h"

namespace larkline::testing {
namespace {

QString accessibleName(QWidget* widget) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
  return iface != nullptr ? iface->text(QAccessible::Name) : QString();
}

QAccessible::Role accessibleRole(QWidget* widget) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
  return iface != nullptr ? iface->role() : QAccessible::NoRole;
}

// The label that names a control (its buddy heading); Linux screen readers name a selector
// by it, as a selector's own name there is its current choice.
QString labelOf(QWidget* widget) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
  for (const auto& [other, relation] : iface->relations(QAccessible::Label)) {
    if (other != nullptr) return other->text(QAccessible::Name);
  }
  return {};
}

bool hasLetter(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
}

bool interactive(QWidget* widget) {
  return qobject_cast<QAbstractButton*>(widget) != nullptr || qobject_cast<QComboBox*>(widget) != nullptr ||
         qobject_cast<QAbstractSlider*>(widget) != nullptr;
}

// Every control of the window with the settings open, the running-only buttons included.
std::vector<QWidget*> controlsOf(WindowHarness& h) {
  std::vector<QWidget*> controls;
  for (QWidget* widget : h.window.findChildren<QWidget*>()) {
    if (interactive(widget) && qobject_cast<QScrollBar*>(widget) == nullptr) controls.push_back(widget);
  }
  return controls;
}

TEST(Accessibility, EveryControlHasAWordedNameThatFollowsTheLanguage) {
  WindowHarness h;
  h.showAt(1100, 720);
  h.state().settingsOpen.set(true);
  settleEvents();
  const std::vector<QWidget*> controls = controlsOf(h);
  ASSERT_GE(controls.size(), 25u);  // 6 transport, settings, close, the panel's 17 or so
  std::map<QWidget*, QString> english;
  for (const Language language : {Language::English, Language::Japanese}) {
    h.state().setLang(language);
    settleEvents();
    for (QWidget* control : controls) {
      const QString name = accessibleName(control);
      const std::string what = control->metaObject()->className() + std::string(" ") + name.toStdString() +
                               " / " + control->toolTip().toStdString();
      EXPECT_TRUE(hasLetter(name)) << what;
      for (const char* glyph : {"⚙", "✕", "↻", "🔓", "▶", "■", "●", "○"}) {
        EXPECT_FALSE(name.contains(QString::fromUtf8(glyph))) << what;
      }
      const bool selector = qobject_cast<QComboBox*>(control) != nullptr;
      if (selector) {
        EXPECT_TRUE(hasLetter(labelOf(control))) << what;
      }
      if (language == Language::English) english[control] = selector ? labelOf(control) : name;
    }
  }
  // Japanese names are not the English ones, except for words both languages share.
  const SettingsPanel& panel = *h.window.settingsPanel();
  TransportControls& c = *h.window.controls();
  for (QWidget* control : std::initializer_list<QWidget*>{
           c.startButton(), c.stopButton(), c.playButton(), c.followButton(), h.window.settingsButton(),
           h.window.closeButton(), panel.languageSelector(), panel.inputDeviceSelector(),
           panel.refreshButton(), panel.primeButton(), panel.echoCheck(), panel.preciseCheck(),
           panel.smoothCheck(), panel.confidenceSlider(), panel.fpsSelector(), panel.aboutButton()}) {
    const QString japanese =
        qobject_cast<QComboBox*>(control) != nullptr ? labelOf(control) : accessibleName(control);
    EXPECT_NE(japanese, english[control]) << english[control].toStdString();
  }
}

TEST(Accessibility, RolesNamesAndValuesOfTheControls) {
  WindowHarness h;
  h.showAt(1100, 720);
  h.state().settingsOpen.set(true);
  settleEvents();
  const SettingsPanel& panel = *h.window.settingsPanel();
  TransportControls& c = *h.window.controls();
  struct Case {
    QWidget* widget;
    QAccessible::Role role;
    const char* name;
  };
  const std::vector<Case> cases = {
      {c.startButton(), QAccessible::Button, "Start"},
      {c.playButton(), QAccessible::Button, "Play"},
      {c.holdButton(), QAccessible::Button, "HOLD: Off"},
      {c.followButton(), QAccessible::Button, "Follow: On"},  // following is on from the start
      {c.recButton(), QAccessible::Button, "REC: Off"},
      {h.window.settingsButton(), QAccessible::Button, "Settings"},
      {h.window.closeButton(), QAccessible::Button, "Close"},
      {panel.languageSelector(), QAccessible::ComboBox, "Language"},
      {panel.inputDeviceSelector(), QAccessible::ComboBox, "Input device (microphone)"},
      {panel.refreshButton(), QAccessible::Button, "Refresh"},
      {panel.echoCheck(), QAccessible::CheckBox, "Echo cancellation"},
      {panel.preciseCheck(), QAccessible::CheckBox, "Precise pitch"},
      {panel.smoothCheck(), QAccessible::CheckBox, "Pitch smoothing"},
      {panel.latencyControl()->valueBox(), QAccessible::SpinBox, "Latency (output to microphone)"},
      {panel.latencyControl()->measureButton(), QAccessible::Button, "Measure latency"},
      {panel.fpsSelector(), QAccessible::ComboBox, "Frame rate"},
      {panel.confidenceSlider(), QAccessible::Slider, "Confidence threshold: 0.40"},
      {panel.thresholdSlider(), QAccessible::Slider, "Input threshold: -55 dB"},
      {panel.lowerSlider(), QAccessible::Slider, "Lower: C2"},
      {panel.historySlider(), QAccessible::Slider, "Time axis (seconds): 30.0s"},
      {panel.aboutButton(), QAccessible::Button, "About Larkline"},
      {h.window.graphView(), QAccessible::Graphic, "Pitch graph"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(accessibleRole(k.widget), k.role) << k.name;
    EXPECT_EQ(k.role == QAccessible::ComboBox ? labelOf(k.widget) : accessibleName(k.widget), k.name);
  }
  EXPECT_EQ(accessibleName(panel.languageSelector()), "English");  // a selector's name is its choice
  EXPECT_EQ(accessibleName(panel.fpsSelector()), "60 fps");
  // A slider's value moves with its name.
  panel.thresholdSlider()->setValue(-40);
  QAccessibleInterface* threshold = QAccessible::queryAccessibleInterface(panel.thresholdSlider());
  ASSERT_NE(threshold->valueInterface(), nullptr);
  EXPECT_EQ(threshold->valueInterface()->currentValue().toInt(), -40);
  EXPECT_EQ(threshold->text(QAccessible::Name), "Input threshold: -40 dB");

  // Toggles tell their state; Start and Stop trade places.
  h.state().settingsOpen.set(false);
  c.startButton()->click();
  h.monitor.timers.runDue();
  settleEvents();
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(c.startButton())->state().invisible);
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(c.stopButton())->state().invisible);
  EXPECT_EQ(accessibleName(c.stopButton()), "Stop");
  c.followButton()->click();
  EXPECT_EQ(accessibleName(c.followButton()), "Follow: Off");
  c.holdButton()->click();
  c.recButton()->click();
  EXPECT_EQ(accessibleName(c.holdButton()), "HOLD: On");
  EXPECT_EQ(accessibleName(c.recButton()), "REC: On");
  h.state().setLang(Language::Japanese);
  EXPECT_EQ(accessibleName(c.recButton()), "REC: オン");
  EXPECT_EQ(accessibleName(c.stopButton()), "停止");
}

TEST(Accessibility, TheGraphIsAPictureDescribingTheCurrentNote) {
  WindowHarness h;
  h.showAt(1100, 720);
  auto* graph = new QWidget;
  h.window.setGraphView(graph);
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(graph);
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->role(), QAccessible::Graphic);
  EXPECT_EQ(iface->text(QAccessible::Name), "Pitch graph");
  EXPECT_EQ(iface->text(QAccessible::Description), "Current note: Silent");
  h.setFrames({{.hz = 440.0, .confidence = 0.9, .voiced = true, .timestamp = 0.1}});
  QTest::qWait(kAccessibleTextIntervalMs + 100);  // the description is paced like the readout
  EXPECT_EQ(iface->text(QAccessible::Description), "Current note: A4, 440.00 Hz");
  h.state().setLang(Language::Japanese);
  QTest::qWait(kAccessibleTextIntervalMs + 100);
  EXPECT_EQ(iface->text(QAccessible::Name), "ピッチグラフ");
  EXPECT_EQ(iface->text(QAccessible::Description), "現在の音: A4, 440.00 Hz");
}

// Qt announces a label's new text (NameChanged) only while the label has no accessible name
// of its own, and announces every change of an accessible name. Offscreen there is no
// platform bridge to deliver those events to a handler, so the test watches what they would
// announce: the names of the readout and its parts, stamped with the fake clock.
TEST(Accessibility, TheNoteReadoutChangesItsNamesAtMostTwiceASecond) {
  MonitorHarness monitor;
  std::int64_t nowMs = 10'000;
  NoteDisplay display(monitor.state, nullptr, [&] { return nowMs; });
  display.show();
  settleEvents();
  // The parts whose texts change (the dash is set once).
  const std::vector<QLabel*> labels = {display.nameLabel(),       display.hzLabel(),     display.centsLabel(),
                                       display.confidenceLabel(), display.silentLabel(), display.dbLabel()};
  const auto names = [&] {
    QStringList all{display.accessibleName()};
    for (const QLabel* label : labels) all << label->accessibleName();
    return all;
  };
  QStringList shown = names();
  std::vector<std::int64_t> changes;
  // Two seconds of a glide, a frame every 16 ms, each with a new pitch and level.
  const std::int64_t start = nowMs;
  double hz = 0;
  for (int i = 0; i < 125; ++i) {
    nowMs += 16;
    hz = 220.0 * std::pow(2.0, i / 60.0);
    setOwned(monitor.state.frames,
             makeSharedList(std::vector<PitchFrame>{
                 {.hz = hz, .confidence = 0.9, .voiced = true, .timestamp = i * 0.016}}));
    setOwned(monitor.state.inputLevelDb, -30.0 - (i % 20));
    QApplication::processEvents();
    for (const QLabel* label : labels) {
      // A label without a name of its own would announce every new text.
      if (!label->text().isEmpty()) {
        EXPECT_FALSE(label->accessibleName().isEmpty()) << i;
      }
    }
    if (names() != shown) {
      shown = names();
      changes.push_back(nowMs);
    }
  }
  for (std::size_t i = 1; i < changes.size(); ++i) {
    EXPECT_GE(changes[i] - changes[i - 1], kAccessibleTextIntervalMs) << "change " << i;
  }
  EXPECT_LE(changes.size(), static_cast<std::size_t>((nowMs - start) / kAccessibleTextIntervalMs + 1));
  EXPECT_GE(changes.size(), 3u);                  // it does follow the pitch
  QTest::qWait(kAccessibleTextIntervalMs + 100);  // the held-back newest name arrives
  const QString name = QAccessible::queryAccessibleInterface(&display)->text(QAccessible::Name);
  EXPECT_TRUE(name.startsWith("Current note: ")) << name.toStdString();
  EXPECT_TRUE(name.contains(QString::fromStdString(hzText(hz)))) << name.toStdString();
  EXPECT_EQ(display.hzLabel()->accessibleName(), QString::fromStdString(hzText(hz)));
}

TEST(Accessibility, TabOrderInTheSettingsFollowsTheVisualOrder) {
  WindowHarness h;
  h.showAt(1100, 1400);  // tall enough that the whole panel shows without scrolling
  h.state().settingsOpen.set(true);
  settleEvents();
  QWidget* modal = h.window.modal();
  QWidget* first = h.window.closeButton();
  std::vector<QWidget*> chain;
  QWidget* widget = first;
  do {
    const bool tabStop = (widget->focusPolicy() & Qt::TabFocus) != 0 && widget->isVisible() &&
                         widget->isEnabled() && qobject_cast<QAbstractScrollArea*>(widget) == nullptr;
    if (tabStop && modal->isAncestorOf(widget)) chain.push_back(widget);
    widget = widget->nextInFocusChain();
  } while (widget != first && chain.size() < 100);
  ASSERT_GE(chain.size(), 15u);
  EXPECT_EQ(chain.front(), h.window.closeButton());
  EXPECT_EQ(chain.back(), h.window.settingsPanel()->aboutButton());
  for (std::size_t i = 1; i < chain.size(); ++i) {
    const QRect a(chain[i - 1]->mapTo(modal, QPoint(0, 0)), chain[i - 1]->size());
    const QRect b(chain[i]->mapTo(modal, QPoint(0, 0)), chain[i]->size());
    // Further down, or on the same line further right.
    const bool sameLine = std::abs(a.center().y() - b.center().y()) <= 4;
    EXPECT_TRUE(sameLine ? b.left() > a.left() : b.center().y() > a.center().y())
        << i << ": " << accessibleName(chain[i - 1]).toStdString() << " then "
        << accessibleName(chain[i]).toStdString();
  }
}

}  // namespace
}  // namespace larkline::testing
