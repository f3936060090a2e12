// The window with its diagnostic console on standard input, for stalled_start.py: each time the
// file named by PRESS_FILE appears it removes it and presses what the file names: "start" (or
// empty), "stop", "rec", "play", "prime" (opens the settings, which asks
// whether system audio can be captured, presses "Unlock device names" and closes them again),
// "latency" (opens the settings and presses "Measure latency"; they stay open, as closing them
// cancels the measurement) or "close" (closes the settings). It writes each change of the status
// line and of the latency row's line to standard error with the time since the last press.
//
//   bench_window_stalled_start PRESS_FILE SECONDS [MODEL]   (PULSE_SERVER chooses the server)
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "app/window_app.h"
#include "test_data.h"
#include "top_level_widget.h"
#include "ui/controls/transport_controls.h"
#include "ui/settings/latency_control.h"
#include "ui/settings/settings_panel.h"
#include "ui/shell/main_window.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: bench_window_stalled_start PRESS_FILE SECONDS [MODEL]\n";
    return 2;
  }
  const QString pressFile = QString::fromLocal8Bit(argv[1]);
  const double seconds = std::stod(argv[2]);
  const std::string modelPath = argc > 3 ? argv[3] : LARKLINE_SHARED_DIR "/models/swift-f0.onnx";
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName("larkline-bench");

  std::vector<std::byte> model;
  try {
    model = larkline::testing::readBytes(modelPath);
  } catch (const std::exception& e) {
    std::cerr << "no model: " << e.what() << "\n";
    return 4;
  }

  larkline::WindowApp window({.model = model, .diagnosticConsole = true});
  window.show();
  auto* transport = larkline::testing::findInTopLevels<larkline::TransportControls>();
  larkline::MainWindow* mainWindow = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* found = qobject_cast<larkline::MainWindow*>(top)) mainWindow = found;
  }
  if (transport == nullptr || mainWindow == nullptr) {
    std::cerr << "no transport controls\n";
    return 1;
  }
  QElapsedTimer sincePress;
  QString lastStatus;
  QString lastLatency;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (QFile::exists(pressFile)) {
      QFile file(pressFile);
      const QString what =
          file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
      file.close();
      QFile::remove(pressFile);
      sincePress.start();
      if (what == "rec") {
        transport->recButton()->click();
      } else if (what == "stop") {
        transport->stopButton()->click();
      } else if (what == "play") {
        transport->playButton()->click();
      } else if (what == "prime") {
        mainWindow->settingsButton()->click();
        if (larkline::SettingsPanel* panel = mainWindow->settingsPanel()) panel->primeButton()->click();
        mainWindow->settingsButton()->click();
      } else if (what == "latency") {
        mainWindow->settingsButton()->click();
        if (larkline::SettingsPanel* panel = mainWindow->settingsPanel()) {
          if (larkline::LatencyControl* latency = panel->latencyControl()) latency->measureButton()->click();
        }
      } else if (what == "close") {
        mainWindow->settingsButton()->click();
      } else {
        transport->startButton()->click();
      }
      std::cerr << "pressed " << (what.isEmpty() ? QString("start") : what).toStdString() << std::endl;
    }
    const QString status = transport->statusLabel()->text();
    if (status != lastStatus) {
      lastStatus = status;
      std::cerr << "status after " << (sincePress.isValid() ? sincePress.elapsed() : -1)
                << " ms: " << status.toStdString() << std::endl;
    }
    const larkline::SettingsPanel* panel = mainWindow->settingsPanel();
    if (panel != nullptr && panel->latencyControl() != nullptr) {
      const QString latency = panel->latencyControl()->statusLine()->text();
      if (latency != lastLatency) {
        lastLatency = latency;
        std::cerr << "latency row after " << (sincePress.isValid() ? sincePress.elapsed() : -1)
                  << " ms: " << latency.toStdString() << std::endl;
      }
    }
  });
  poll.start(10);
  QTimer::singleShot(static_cast<int>(seconds * 1000), [] { QCoreApplication::exit(0); });
  return QApplication::exec();
}
