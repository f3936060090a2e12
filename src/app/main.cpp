// Larkline: live pitch display for singers.
//
//   larkline                 opens the window
//   larkline analyze FILE    pitch analysis of an audio file (see --help)
//   larkline monitor         live monitoring without the window (see --help)
//   larkline devices | tone | play | record    the small audio tools
#include <QApplication>
#include <QMainWindow>
#include <array>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/embedded_model.h"
#include "app/tools/analyze_command.h"
#include "app/tools/audio_commands.h"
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

using Command = int (*)(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

int runAnalyze(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return larkline::runAnalyzeCommand(args, larkline::embeddedModelBytes(), out, err);
}

int runMonitor(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return larkline::runMonitorCommand(args, larkline::embeddedModelBytes(), out, err);
}

// The tools; each runs with a core application object, never with a window.
struct Tool {
  std::string_view name;
  Command run;
};
constexpr std::array kTools = {
    Tool{"analyze", runAnalyze},
    Tool{"monitor", runMonitor},
    Tool{"devices", larkline::runDevicesCommand},
    Tool{"tone", larkline::runToneCommand},
    Tool{"play", larkline::runPlayCommand},
    Tool{"record", larkline::runRecordCommand},
};

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication::setApplicationName("Larkline");
  QCoreApplication::setApplicationVersion("1.0.0");

  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty()) {
    for (const Tool& tool : kTools) {
      if (args[0] == tool.name) {
        const QCoreApplication app(argc, argv);
        return tool.run({args.begin() + 1, args.end()}, std::cout, std::cerr);
      }
    }
  }
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << "Usage: larkline [TOOL [options]]\n"
                 "With no arguments, opens the window. Tools (each with --help):\n"
                 "  analyze FILE   pitch analysis of an audio file\n"
                 "  monitor        live monitoring without the window\n"
                 "  devices        list the inputs and outputs\n"
                 "  tone MIDI      sound a reference tone\n"
                 "  play FILE      play an audio file\n"
                 "  record OUT     record the input to a WAV file\n";
    return 0;
  }
  return runWindow(argc, argv);
}
