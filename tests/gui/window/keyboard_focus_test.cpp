// The keyboard: a focused control gets its own keys; the transport keys act while the graph
// or the window itself has the focus; clicks on the transport buttons leave it with the graph.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QTest>
#include <functional>

#include "ui/controls/transport_controls.h"
#include "ui/settings/settings_panel.h"
#include "window_harness.h"

namespace larkline::testing {
namespace {

// A key as the user types it: to whichever widget has the focus.
void typeKey(WindowHarness& h, Qt::Key key) {
  QWidget* focused = QApplication::focusWidget();
  QTest::keyClick(focused != nullptr ? focused : &h.window, key);
  h.monitor.timers.runDue();
  settleEvents();
}

TEST(KeyboardFocus, AFocusedControlGetsItsKeyAndTheTransportKeysStayQuiet) {
  struct Case {
    const char* name;
    bool inSettings;
    std::function<QWidget*(WindowHarness&)> control;
    Qt::Key key;
    // What the control's own action changes.
    std::function<QString(WindowHarness&)> reading;
  };
  const auto panel = [](WindowHarness& h) { return h.window.settingsPanel(); };
  const std::vector<Case> cases = {
      // Play with nothing recorded says so in the status line.
      {"Play button, Space", false,
       [](WindowHarness& h) -> QWidget* { return h.window.controls()->playButton(); }, Qt::Key_Space,
       [](WindowHarness& h) { return h.window.controls()->statusLabel()->text(); }},
      {"echo check box, Space", true, [&](WindowHarness& h) -> QWidget* { return panel(h)->echoCheck(); },
       Qt::Key_Space, [&](WindowHarness& h) { return QString::number(panel(h)->echoCheck()->isChecked()); }},
      {"naming selector, G", true, [&](WindowHarness& h) -> QWidget* { return panel(h)->namingSelector(); },
       Qt::Key_G, [&](WindowHarness& h) { return panel(h)->namingSelector()->currentText(); }},
      {"frame-rate selector, Down", true,
       [&](WindowHarness& h) -> QWidget* { return panel(h)->fpsSelector(); }, Qt::Key_Down,
       [&](WindowHarness& h) { return QString::number(h.state().fps().peek()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowHarness h;
    h.showAt(1100, 720);
    if (c.inSettings) {
      h.state().settingsOpen.set(true);
      settleEvents();
    }
    QWidget* control = c.control(h);
    control->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), control);
    const QString before = c.reading(h);
    typeKey(h, c.key);
    EXPECT_NE(c.reading(h), before);
    EXPECT_FALSE(h.state().running.peek());
  }
}

TEST(KeyboardFocus, TransportButtonsTakeTheFocusByTabOnlyAndHandItBackToTheGraph) {
  WindowHarness h;
  h.showAt(1100, 720);
  TransportControls& c = *h.window.controls();
  for (QPushButton* button :
       {c.startButton(), c.stopButton(), c.holdButton(), c.followButton(), c.recButton(), c.playButton()}) {
    EXPECT_EQ(button->focusPolicy(), Qt::TabFocus) << button->text().toStdString();
  }
  QWidget* graph = h.window.graphView();
  EXPECT_EQ(QApplication::focusWidget(), graph);  // the keys work from the start

  // A keyboard user tabs to Start and presses Space: the focus returns to the graph after.
  c.startButton()->setFocus(Qt::TabFocusReason);
  typeKey(h, Qt::Key_Space);
  EXPECT_TRUE(h.state().running.peek());
  EXPECT_EQ(QApplication::focusWidget(), graph);
  typeKey(h, Qt::Key_H);
  EXPECT_TRUE(h.state().held.peek());

  // A mouse user clicks Stop and then Start, and the next Space still reaches the keys.
  QTest::mouseClick(c.stopButton(), Qt::LeftButton);
  h.monitor.timers.runDue();
  settleEvents();
  EXPECT_FALSE(h.state().running.peek());
  EXPECT_EQ(QApplication::focusWidget(), graph);
  QTest::mouseClick(c.startButton(), Qt::LeftButton);
  h.monitor.timers.runDue();
  settleEvents();
  EXPECT_TRUE(h.state().running.peek());
  typeKey(h, Qt::Key_Space);
  EXPECT_FALSE(h.state().running.peek());
}

TEST(KeyboardFocus, ClosingTheSettingsGivesTheKeysBackToTheGraph) {
  WindowHarness h;
  h.showAt(1100, 720);
  h.state().settingsOpen.set(true);
  settleEvents();
  h.window.settingsPanel()->echoCheck()->setFocus(Qt::TabFocusReason);
  typeKey(h, Qt::Key_Escape);
  EXPECT_FALSE(h.state().settingsOpen.peek());
  EXPECT_EQ(QApplication::focusWidget(), h.window.graphView());
  typeKey(h, Qt::Key_Space);
  EXPECT_TRUE(h.state().running.peek());
}

}  // namespace
}  // namespace larkline::testing
