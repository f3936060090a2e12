#pragma once
// The window on fakes: a monitor controller on fake ports, a fake save dialog and opener, a
// temporary folder as the only place files may go, and screenshots under build/screenshots.
#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#include "fake_latency_port.h"
#include "host/host_services.h"
#include "monitor_fakes.h"
#include "owned_cell_test_access.h"
#include "ui/kit/style_class.h"
#include "ui/kit/theme.h"
#include "ui/shell/main_window.h"

namespace larkline::testing {

// Answers at once with whatever `answer` holds. It is empty until a test sets it, so by default an
// export gets no path. Proposed names are kept in the order they were asked for, which also lets a
// test show that nothing was asked.
class FakeSaveDialog final : public SaveDialog {
 public:
  std::optional<std::string> answer;
  std::vector<std::string> proposed;
  std::optional<std::string> askSavePath(const std::string& proposedName,
                                         const std::vector<FileFilter>&) override {
    proposed.push_back(proposedName);
    return answer;
  }
  void setOwnerWindow(QWidget* window) override { owner = window; }
  // A QPointer turns null when the widget is destroyed, so the fake can outlive the window without
  // holding a dangling pointer.
  QPointer<QWidget> owner;
};

class FakeUrlOpener final : public UrlOpener {
 public:
  std::vector<std::string> opened;
  bool open(const std::string& url) override {
    opened.push_back(url);
    return true;
  }
};

// Several passes, because handling one event can post others, as when a shown widget leads to a
// layout and then to a repaint.
inline void settleEvents() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// A panel looking as the wide window draws its parts: the theme's style sheet and font, and a
// style class of the window's.
inline void styleAsWindow(QWidget& panel, const QString& styleClass) {
  panel.setStyleSheet(themeStyleSheet(false));
  panel.setFont(themeFont());
  setStyleClass(&panel, styleClass);
}

inline void saveScreenshot(QWidget& widget, const QString& name) {
  const QString folder = QStringLiteral(LARKLINE_SOURCE_DIR "/build/screenshots");
  QDir().mkpath(folder);
  // Long enough for the needle, meter and colour animations to settle.
  QTest::qWait(300);
  widget.grab().save(folder + '/' + name + ".png");
}

// Sends the press and release straight to the given widget, whichever child lies under the point.
// An event the widget ignores still climbs to its parents, as Qt does with mouse events.
inline void clickAt(QWidget* widget, QPoint at) {
  const QPointF local(at);
  const QPointF global = widget->mapToGlobal(local);
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  // The press may already destroy the widget, as when a click closes a dialog. The pointer is then
  // null and the release is skipped.
  const QPointer<QWidget> target(widget);
  QApplication::sendEvent(widget, &press);
  if (target) QApplication::sendEvent(widget, &release);
}

// The order of the members matters: the window holds references to the fakes and services above
// it, so it has to be built after them and destroyed before them.
struct WindowHarness {
  MonitorHarness monitor;
  FakeSaveDialog dialog;
  FakeUrlOpener opener;
  QTemporaryDir dir;
  HostServices host{dialog, opener, {std::filesystem::path(dir.path().toStdString())}};
  // A fixed time that the window reads through a callback, so a test may change it and the window
  // sees the new value at its next call.
  std::int64_t nowMs = 1765692000123;
  FakeLatencyPort latency;
  MainWindow window{{.state = monitor.state,
                     .controller = monitor.controller,
                     .host = host,
                     .recorder = monitor.recording,
                     .devices = monitor.devices,
                     .primeDeviceLabels = [this] { ++primes; },
                     .canCaptureSystemAudio = [] { return true; },
                     .canSelectOutputDevice = true,
                     .productUrl = "https://larkline.example/",
                     .makerUrl = "https://maker.example/",
                     .nowMs = [this] { return nowMs; },
                     .latency = &latency}};
  int primes = 0;

  AppState& state() { return monitor.state; }
  void showAt(int width, int height) {
    window.resize(width, height);
    window.show();
    settleEvents();
  }
  // Writes the frames directly into the state, past the controller that normally fills them, so a
  // test can show a chosen pitch history without running a capture.
  void setFrames(std::vector<PitchFrame> frames) {
    setOwned(monitor.state.frames, makeSharedList(std::move(frames)));
  }
};

}  // namespace larkline::testing
