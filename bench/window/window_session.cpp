// The window with all its real parts, monitoring for a while as a user would after pressing
// Start, then reporting what the session cost: CPU time, pictures drawn, resident memory.
//
//   bench_window_session SECONDS [MODEL]      (PULSE_SERVER chooses the sound server)
#include <sys/resource.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "app/window_app.h"
#include "ui/controls/transport_controls.h"
#include "ui/graph/pitch_graph.h"

namespace {

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// VmRSS and VmHWM from /proc/self/status, in kB.
std::pair<long, long> residentKb() {
  std::ifstream status("/proc/self/status");
  long rss = 0;
  long peak = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) rss = std::stol(line.substr(6));
    if (line.rfind("VmHWM:", 0) == 0) peak = std::stol(line.substr(6));
  }
  return {rss, peak};
}

template <class T>
T* findInTopLevels() {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* found = top->findChild<T*>()) return found;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: bench_window_session SECONDS [MODEL]\n";
    return 2;
  }
  const double seconds = std::stod(argv[1]);
  const std::string modelPath = argc > 2 ? argv[2] : LARKLINE_SHARED_DIR "/models/swift-f0.onnx";
  QApplication app(argc, argv);
  // Settings of its own, so that a measurement never changes the user's.
  QCoreApplication::setApplicationName("larkline-bench");

  std::ifstream modelFile(modelPath, std::ios::binary);
  const std::vector<char> raw{std::istreambuf_iterator<char>(modelFile), {}};
  if (raw.empty()) {
    std::cerr << "no model at " << modelPath << "\n";
    return 4;
  }
  std::vector<std::byte> model(raw.size());
  std::memcpy(model.data(), raw.data(), raw.size());

  larkline::WindowApp window({.model = model});
  window.show();

  double cpuAtStart = 0;
  std::uint64_t picturesAtStart = 0;
  QTimer::singleShot(1000, [&] {
    auto* transport = findInTopLevels<larkline::TransportControls>();
    if (transport == nullptr) {
      std::cerr << "no transport controls\n";
      QCoreApplication::exit(1);
      return;
    }
    transport->startButton()->click();
    cpuAtStart = cpuSeconds();
    picturesAtStart = findInTopLevels<larkline::PitchGraph>()->pictureCount();
    QTimer::singleShot(static_cast<int>(seconds * 1000), [&] {
      const double cpu = cpuSeconds() - cpuAtStart;
      const auto pictures = findInTopLevels<larkline::PitchGraph>()->pictureCount() - picturesAtStart;
      const auto [rss, peak] = residentKb();
      std::printf("monitored %.0f s: %llu pictures (%.1f per second)\n", seconds,
                  static_cast<unsigned long long>(pictures), static_cast<double>(pictures) / seconds);
      std::printf("CPU %.2f s: %.1f %% of one core\n", cpu, cpu / seconds * 100);
      std::printf("resident %.1f MB (peak %.1f MB)\n", rss / 1024.0, peak / 1024.0);
      QCoreApplication::exit(0);
    });
  });
  return QApplication::exec();
}
