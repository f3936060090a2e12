// The window with its diagnostic console on standard input, for stalled_start.py: it presses
// Start (or Stop) each time the file named by PRESS_FILE appears, removing it, and writes each
// status-line change to standard error with the time since the last press.
//
//   bench_window_stalled_start PRESS_FILE SECONDS [MODEL]   (PULSE_SERVER chooses the server)
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "app/window_app.h"
#include "ui/controls/transport_controls.h"
#include "window_bench_support.h"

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

  const std::vector<std::byte> model = larkline::bench::readModelFile(modelPath);
  if (model.empty()) {
    std::cerr << "no model at " << modelPath << "\n";
    return 4;
  }

  larkline::WindowApp window({.model = model, .diagnosticConsole = true});
  window.show();
  auto* transport = larkline::bench::findInTopLevels<larkline::TransportControls>();
  if (transport == nullptr) {
    std::cerr << "no transport controls\n";
    return 1;
  }
  QElapsedTimer sincePress;
  QString lastStatus;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (QFile::exists(pressFile)) {
      QFile::remove(pressFile);
      sincePress.start();
      std::cerr << "pressed " << transport->startButton()->text().toStdString() << std::endl;
      transport->startButton()->click();
    }
    const QString status = transport->statusLabel()->text();
    if (status != lastStatus) {
      lastStatus = status;
      std::cerr << "status after " << (sincePress.isValid() ? sincePress.elapsed() : -1)
                << " ms: " << status.toStdString() << std::endl;
    }
  });
  poll.start(10);
  QTimer::singleShot(static_cast<int>(seconds * 1000), [] { QCoreApplication::exit(0); });
  return QApplication::exec();
}
