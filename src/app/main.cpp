// Larkline: live pitch display for singers.
//
//   larkline                 opens the window
//   larkline analyze FILE    pitch analysis of an audio file (see --help)
//   larkline monitor         live monitoring without the window (see --help)
#include <QApplication>
#include <QMainWindow>
#include <iostream>
#include <string>
#include <vector>

#include "app/embedded_model.h"
#include "app/tools/analyze_command.h"
#include "app/tools/monitor_command.h"

namespace {

int runWindow(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle("Larkline");
  window.resize(1100, 720);
  window.show();
  return QApplication::exec();
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication::setApplicationName("Larkline");
  QCoreApplication::setApplicationVersion("1.0.0");

  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "analyze") {
    return larkline::runAnalyzeCommand({args.begin() + 1, args.end()}, larkline::embeddedModelBytes(),
                                       std::cout, std::cerr);
  }
  if (!args.empty() && args[0] == "monitor") {
    const QCoreApplication app(argc, argv);
    return larkline::runMonitorCommand({args.begin() + 1, args.end()}, larkline::embeddedModelBytes(),
                                       std::cout, std::cerr);
  }
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << "Usage: larkline [analyze FILE [options] | monitor [options]]\n"
                 "With no arguments, opens the window. 'larkline analyze --help' and\n"
                 "'larkline monitor --help' describe the tools.\n";
    return 0;
  }
  return runWindow(argc, argv);
}
