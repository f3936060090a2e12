// Larkline: live pitch display for singers.
//
//   larkline                 opens the window
//   larkline --version       the version and the embedded pitch model
//   larkline analyze FILE    pitch analysis of an audio file (see --help)
//   larkline monitor         live monitoring without the window (see --help)
//   larkline devices | tone | play | record | latency    the small audio tools
#include <QApplication>
#include <array>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/desktop/application_icon.h"
#include "app/embedded_model.h"
#include "app/tools/analyze_command.h"
#include "app/tools/audio_commands.h"
#include "app/tools/latency_command.h"
#include "app/tools/monitor_command.h"
#include "app/tools/score_command.h"
#include "app/window_app.h"

namespace {

int runWindow(int argc, char* argv[], bool diagnosticConsole) {
  QApplication app(argc, argv);
  QGuiApplication::setDesktopFileName("com.larkline.app");
  QApplication::setWindowIcon(larkline::applicationIcon());
  try {
    larkline::WindowApp window(
        {.model = larkline::embeddedModelBytes(), .diagnosticConsole = diagnosticConsole});
    window.show();
    return QApplication::exec();
  } catch (const std::exception& error) {
    // Only the sound server's main loop can fail to start here.
    std::cerr << "larkline: " << error.what() << "\n";
    return 1;
  }
}

using Command = int (*)(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

int runAnalyze(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return larkline::runAnalyzeCommand(args, larkline::embeddedModelBytes(), out, err);
}

int runScore(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return larkline::runScoreCommand(args, larkline::embeddedModelBytes(), out, err);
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
    Tool{"score", runScore},
    Tool{"monitor", runMonitor},
    Tool{"devices", larkline::runDevicesCommand},
    Tool{"tone", larkline::runToneCommand},
    Tool{"play", larkline::runPlayCommand},
    Tool{"record", larkline::runRecordCommand},
    Tool{"latency", larkline::runLatencyCommand},
};

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication::setApplicationName("Larkline");
  QCoreApplication::setApplicationVersion(QStringLiteral(LARKLINE_VERSION));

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
    // The manual page is generated from this text and the tools' own, so it cannot drift.
    std::cout << "Usage: larkline [--diag | --help | --version | TOOL [options]]\n"
                 "Shows a singer's pitch live. With no arguments, opens the window.\n"
                 "\n"
                 "Options:\n"
                 "  --diag         open the window and answer _lrk.* lines from standard input\n"
                 "  -h, --help     show this text\n"
                 "  -V, --version  show the version and the pitch model\n"
                 "\n"
                 "Tools (each with --help):\n"
                 "  analyze FILE   pitch analysis of an audio file\n"
                 "  score TAKE     score a take against a guide melody\n"
                 "  monitor        live monitoring without the window\n"
                 "  devices        list the inputs and outputs\n"
                 "  tone MIDI      sound a reference tone\n"
                 "  play FILE      play an audio file\n"
                 "  record OUT     record the input to a WAV file\n"
                 "  latency        measure the output-to-microphone latency\n";
    return 0;
  }
  if (!args.empty() && (args[0] == "--version" || args[0] == "-V")) {
    std::cout << "larkline " << LARKLINE_VERSION << " (pitch model: " << LARKLINE_MODEL_NAME << ")\n";
    return 0;
  }
  const bool diagnosticConsole = !args.empty() && args[0] == "--diag";
  return runWindow(argc, argv, diagnosticConsole);
}
