// The window's layout, the settings dialog's opening and closing, and the screenshots of its
// main states.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QShortcutEvent>
#include <QTest>

#include "ui/controls/transport_controls.h"
#include "ui/readouts/note_display.h"
#include "ui/settings/settings_panel.h"
#include "window_harness.h"

namespace larkline::testing {
namespace {

// The widget's rectangle in the window's coordinates, so that widgets with different parents can
// be compared. mapTo requires `window` to be an ancestor of `widget`.
QRect inWindow(const QWidget* widget, const QWidget* window) {
  return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

TEST(MainWindowLayout, OpensAt1100By720WithTheGraphBesideA320PxSidePanel) {
  WindowHarness h;
  h.showAt(1100, 720);
  EXPECT_EQ(h.window.windowTitle(), "Larkline");
  EXPECT_EQ(h.window.size(), QSize(1100, 720));
  EXPECT_FALSE(h.window.narrow());
  const QRect side = inWindow(h.window.sidePanel(), &h.window);
  const QRect graph = inWindow(h.window.graphArea(), &h.window);
  EXPECT_EQ(side.width(), 320);
  // QRect::right() is the last column inside the rectangle: a panel of 320 px starting at 780 ends
  // at 1099 in a window 1100 wide. The graph check below adds 1 for the same reason.
  EXPECT_EQ(side.right(), 1099);
  EXPECT_EQ(graph.left(), 0);
  EXPECT_EQ(graph.right() + 1, side.left());
  EXPECT_EQ(h.window.settingsButton()->text(), "⚙");
  EXPECT_EQ(h.window.settingsButton()->toolTip(), "Settings");
  // The links show the address without its scheme, while a click passes on the full one, as the
  // opener test below checks.
  EXPECT_EQ(h.window.creditLinks()[0]->text(), "larkline.example/");
  EXPECT_EQ(h.window.creditLinks()[1]->text(), "maker.example/");
  saveScreenshot(h.window, "window_start_en");
}

TEST(MainWindowLayout, JapaneseRetranslatesAtOnce) {
  WindowHarness h;
  // Set before the window is shown, so this covers starting in Japanese. The switch back to
  // English further down covers changing it in an open window, with no events run in between.
  h.state().setLang(Language::Japanese);
  h.showAt(1100, 720);
  EXPECT_EQ(h.window.settingsButton()->toolTip(), "設定");
  EXPECT_EQ(h.window.noteDisplay()->silentLabel()->text(), "無音");
  saveScreenshot(h.window, "window_start_ja");
  h.state().setLang(Language::English);
  EXPECT_EQ(h.window.noteDisplay()->silentLabel()->text(), "Silent");
}

TEST(MainWindowLayout, At720PxAndBelowTheSidePanelGoesUnderTheGraph) {
  struct Case {
    int width;
    int height;
    bool narrow;
  };
  // 721 and 720 sit on the two sides of the limit, so the switch is pinned to the exact pixel: 720
  // itself is already narrow.
  const std::vector<Case> cases = {{721, 720, false}, {720, 720, true}, {700, 800, true}, {400, 600, true}};
  for (const Case& c : cases) {
    WindowHarness h;
    h.showAt(c.width, c.height);
    EXPECT_EQ(h.window.narrow(), c.narrow) << c.width;
    const QRect side = inWindow(h.window.sidePanel(), &h.window);
    const QRect graph = inWindow(h.window.graphArea(), &h.window);
    if (c.narrow) {
      EXPECT_EQ(side.width(), c.width) << c.width;
      // bottom() is the last row inside the graph, so a panel directly beneath it starts one row
      // further down.
      EXPECT_GE(side.top(), graph.bottom()) << c.width;
      // In the narrow layout the side panel may take at most 45 % of the height: 360 px of 800,
      // 270 px of 600. This keeps room for the graph.
      EXPECT_LE(side.height(), static_cast<int>(c.height * 0.45)) << c.width;
    } else {
      EXPECT_EQ(side.width(), 320) << c.width;
      EXPECT_EQ(side.top(), graph.top()) << c.width;
    }
    if (c.width == 700) {
      // The panel grows with its content: a failure long enough to wrap onto more lines.
      const int before = h.window.sidePanel()->height();
      std::string failure;
      for (int i = 0; i < 60; ++i) failure += "device ";
      // Makes the fake capture's next opening fail with this text of 420 characters, too long for
      // one line at 700 px. The start below brings it into the side panel.
      h.monitor.capture.nextFailure = failure;
      h.window.controls()->startButton()->click();
      h.monitor.timers.runDue();
      settleEvents();
      EXPECT_GT(h.window.sidePanel()->height(), before);
      EXPECT_LE(h.window.sidePanel()->height(), static_cast<int>(c.height * 0.45));
      saveScreenshot(h.window, "window_narrow_700");
    }
  }
}

TEST(MainWindowLayout, TheSettingsDialogClosesByBackdropCloseButtonAndEscapeOnly) {
  WindowHarness h;
  h.showAt(1100, 720);
  // There is no backdrop at all while the settings are closed, not merely a hidden one, so code
  // using it has to check the pointer.
  EXPECT_EQ(h.window.backdrop(), nullptr);
  h.window.settingsButton()->click();
  // Asserts, not expectations: the lines below dereference the backdrop and would crash if the
  // dialog had not opened.
  ASSERT_TRUE(h.state().settingsOpen.peek());
  ASSERT_NE(h.window.backdrop(), nullptr);
  settleEvents();
  EXPECT_EQ(h.window.backdrop()->geometry(), h.window.centralWidget()->rect());
  // The dialog is capped at 420 px wide and 90 % of the window's height, which is 648 px of 720.
  EXPECT_LE(h.window.modal()->width(), 420);
  EXPECT_LE(h.window.modal()->height(), static_cast<int>(720 * 0.9));
  saveScreenshot(h.window, "window_settings_open");

  // Clicks inside the dialog, on its own area and on a row's text, keep it open.
  clickAt(h.window.modal(), QPoint(10, h.window.modal()->height() / 2));
  clickAt(h.window.settingsPanel(), QPoint(5, 5));
  EXPECT_TRUE(h.state().settingsOpen.peek());
  // A click on the darkened area closes it.
  clickAt(h.window.backdrop(), QPoint(5, 5));
  EXPECT_FALSE(h.state().settingsOpen.peek());
  EXPECT_EQ(h.window.backdrop(), nullptr);

  h.state().settingsOpen.set(true);
  h.window.closeButton()->click();
  EXPECT_FALSE(h.state().settingsOpen.peek());

  h.state().settingsOpen.set(true);
  QTest::keyClick(&h.window, Qt::Key_Escape);
  EXPECT_FALSE(h.state().settingsOpen.peek());
  // The keyboard way in: Ctrl and comma open the settings again after Escape has closed them.
  QTest::keyClick(&h.window, Qt::Key_Comma, Qt::ControlModifier);
  EXPECT_TRUE(h.state().settingsOpen.peek());
}

TEST(MainWindowLayout, ACreditLinkGoesToTheHostsOpener) {
  WindowHarness h;
  h.showAt(1100, 720);
  clickAt(h.window.creditLinks()[1], QPoint(2, 2));
  settleEvents();
  // Comparing the whole list shows that the click opened the full address, and opened it once.
  EXPECT_EQ(h.opener.opened, (std::vector<std::string>{"https://maker.example/"}));
}

TEST(MainWindowLayout, AGraphViewReplacesThePlaceholder) {
  WindowHarness h;
  auto* graph = new QWidget;
  // The widget gets the graph area as its parent, and Qt deletes children with their parent, which
  // is why the test does not delete it.
  h.window.setGraphView(graph);
  EXPECT_EQ(h.window.graphView(), graph);
  EXPECT_EQ(graph->parentWidget(), h.window.graphArea());
}

}  // namespace
}  // namespace larkline::testing
