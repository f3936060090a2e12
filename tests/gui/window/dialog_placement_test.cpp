// The dialogs belong to the window: the settings modal is centred on it and grows with content
// that appears later, up to 90 % of its height; the save dialog is the window's child, centred.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QScrollBar>
#include <QTimer>
#include <functional>

#include "host/qt_save_dialog.h"
#include "ui/settings/settings_panel.h"
#include "window_harness.h"

namespace larkline::testing {
namespace {

void expectCentredIn(const QWidget& modal, const QWidget& backdrop) {
  // geometry() is in the coordinates of the modal's parent and rect() in the backdrop's own, so
  // the two centres compare only while those origins coincide. One pixel is allowed for integer
  // centres.
  const QPoint offset = modal.geometry().center() - backdrop.rect().center();
  EXPECT_LE(std::abs(offset.x()), 1);
  EXPECT_LE(std::abs(offset.y()), 1);
}

struct LateContent {
  const char* name;
  const char* screenshot;
  // Makes the extra content appear. It takes the harness as an argument because each test builds a
  // fresh one per case and calls this once the settings are open.
  std::function<void(WindowHarness&)> show;
};

const std::vector<LateContent> kLateContent = {
    {"export result", "export_line",
     [](WindowHarness& h) { h.window.settingsPanel()->setExportStatus("No pitch history"); }},
    {"source hint", "source_hint", [](WindowHarness& h) { h.state().inputSource.set(InputSource::System); }},
};

TEST(DialogPlacement, TheModalGrowsWithLaterContentAndStaysCentred) {
  for (const LateContent& late : kLateContent) {
    SCOPED_TRACE(late.name);
    WindowHarness h;
    h.showAt(1100, 1600);  // tall enough for the whole panel
    h.state().settingsOpen.set(true);
    settleEvents();
    QWidget& modal = *h.window.modal();
    // The modal is a widget inside the main window, not a top-level window of its own.
    EXPECT_EQ(modal.window(), &h.window);
    const int before = modal.height();
    // The cap is 1440 here. Starting below it leaves room to grow, without which the check after
    // late.show could not pass.
    ASSERT_LT(before, 1600 * 9 / 10);
    late.show(h);
    settleEvents();
    EXPECT_GT(modal.height(), before);
    EXPECT_LE(modal.height(), 1600 * 9 / 10);
    expectCentredIn(modal, *h.window.backdrop());
    saveScreenshot(h.window, QStringLiteral("window_settings_tall_%1").arg(late.screenshot));
  }
}

TEST(DialogPlacement, TheModalStopsAtNinetyPercentAndItsBodyScrolls) {
  for (const LateContent& late : kLateContent) {
    SCOPED_TRACE(late.name);
    WindowHarness h;
    h.showAt(1100, 500);
    h.state().settingsOpen.set(true);
    settleEvents();
    QWidget& modal = *h.window.modal();
    // 90 % of 500: the panel is at its cap before the late content arrives, so that content can
    // only lengthen the scroll range.
    EXPECT_EQ(modal.height(), 450);
    late.show(h);
    settleEvents();
    EXPECT_EQ(modal.height(), 450);
    expectCentredIn(modal, *h.window.backdrop());
    const auto* body = modal.findChild<QScrollArea*>();
    ASSERT_NE(body, nullptr);
    EXPECT_GT(body->verticalScrollBar()->maximum(), 0);
    // Taller again: the modal follows the window, still no taller than its content.
    h.window.resize(1100, 1600);
    settleEvents();
    // 1440 is the new cap. A height strictly between 450 and 1440 with nothing left to scroll
    // shows that the content now sets the size.
    EXPECT_LT(modal.height(), 1440);
    EXPECT_GT(modal.height(), 450);
    EXPECT_EQ(body->verticalScrollBar()->maximum(), 0);
  }
}

TEST(DialogPlacement, TheSaveDialogBelongsToTheWindow) {
  WindowHarness h;
  EXPECT_EQ(h.dialog.owner.data(), &h.window);
}

TEST(DialogPlacement, TheSaveDialogOpensCentredOnItsWindow) {
  QWidget window;
  window.setGeometry(100, 100, 600, 500);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QtSaveDialog dialog(&window);
  QWidget* parent = nullptr;
  QPoint centre;
  QTimer poll;
  poll.setInterval(10);
  // askSavePath does not return until the dialog closes, so a timer has to inspect it from the
  // dialog's own event loop. Ticks before it is visible are skipped; then parent and centre are
  // recorded before reject() ends the call.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (shown == nullptr || !shown->isVisible()) return;
    parent = shown->parentWidget();
    centre = shown->frameGeometry().center();
    shown->reject();
  });
  poll.start();
  QTimer giveUp;  // never hang the suite; stopped with this test
  giveUp.setSingleShot(true);
  // Closes whatever modal widget is still open after 5 s. If the poll never found a file dialog,
  // parent stays null and the check below fails.
  QObject::connect(&giveUp, &QTimer::timeout, [] {
    if (auto* stuck = QApplication::activeModalWidget()) stuck->close();
  });
  giveUp.start(5000);
  EXPECT_EQ(dialog.askSavePath("lrk_1.csv", {{"CSV", {"csv"}}}), std::nullopt);
  EXPECT_EQ(parent, &window);
  // Both centres include the window frame, so title bars do not skew the comparison.
  const QPoint offset = centre - window.frameGeometry().center();
  EXPECT_LE(std::abs(offset.x()), 2) << offset.x();
  EXPECT_LE(std::abs(offset.y()), 2) << offset.y();
}

}  // namespace
}  // namespace larkline::testing
