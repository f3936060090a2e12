// The window with all its real parts, monitoring for a while as a user would after pressing
// Start at once, then reporting what the session cost: how long after launch the window was
// shown and monitoring ran (the detector warmed up), CPU time, pictures drawn, resident memory.
//
//   bench_window_session SECONDS [MODEL] [MODE]   (PULSE_SERVER chooses the sound server;
//                                                 LARKLINE_BENCH_PICTURE=x.png keeps the last picture)
//
// MODE: monitor (the default), stopped (the window shown, Start never pressed), minimised
// (monitoring with the window minimised), idle-minimised (minimised, Start never pressed), hover (monitoring
// while a pointer sweeps over the graph every 16 ms, so that each picture differs from the last, as while a
// user points) or review (a take of a few seconds, then Stop, then the pointer sweeps over the finished take
// with its note bars).
//
// Every mode practises against a guide (bars and the aimed note on the graph): a steady run of
// notes across the melodies' range, written as a MIDI file and remembered as the window's
// guide before the window starts.
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/window_app.h"
#include "core/export/midi_file.h"
#include "core/graph/graph_geometry.h"
#include "host/settings_store.h"
#include "test_data.h"
#include "top_level_widget.h"
#include "ui/controls/transport_controls.h"
#include "ui/graph/pitch_graph.h"

namespace {

// Milliseconds since the process was launched (the kernel's start time, in clock ticks).
double msSinceLaunch() {
  std::ifstream stat("/proc/self/stat");
  std::string text;
  std::getline(stat, text);
  // Field 22 (starttime) counts from the closing parenthesis of the command name.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;
  const double startSeconds = std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return (static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 - startSeconds) * 1000;
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Times the interface (main) thread went to sleep and was woken again.
long interfaceThreadWakeUps() {
  std::ifstream status("/proc/self/task/" + std::to_string(getpid()) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  }
  return 0;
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

// A guide longer than any session: notes of half a second with short rests, stepping through
// the octave the melodies are sung in. Written beside the session's settings; the path.
std::string writeGuide(double sessionSeconds) {
  constexpr double kNoteSeconds = 0.5;
  constexpr double kRestSeconds = 0.1;
  constexpr int kLowest = 57;
  constexpr int kSteps = 14;
  std::vector<larkline::NoteSegment> notes;
  const double until = sessionSeconds + 120;  // the detector's warm-up and the take before
  for (int i = 0; i * (kNoteSeconds + kRestSeconds) < until; ++i) {
    const double start = i * (kNoteSeconds + kRestSeconds);
    const int midi = kLowest + (i * 5) % kSteps;
    notes.push_back({.startTime = start,
                     .endTime = start + kNoteSeconds,
                     .pitchMidi = midi,
                     .pitchMidiFloat = static_cast<double>(midi),
                     .pitchHz = 0,
                     .duration = kNoteSeconds});
  }
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  QDir().mkpath(folder);
  std::string path = (folder + "/bench-guide.mid").toStdString();
  const std::vector<std::uint8_t> bytes = larkline::buildMidiFile(notes);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Timers grouped by how often they fire (many reschedule themselves with varying intervals).
std::string intervalClass(int ms) {
  if (ms < 20) return " every < 20 ms";
  if (ms < 100) return " every 20-99 ms";
  return " every 100 ms or more";
}

// Counts paint events per widget (class, object name and style class) while installed on the application.
class PaintCounter final : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // What wakes the interface thread: timers, socket notifiers and calls queued from other
    // threads, named by the receiver and its parent.
    if (event->type() == QEvent::Timer || event->type() == QEvent::SockAct ||
        event->type() == QEvent::MetaCall) {
      const QObject* parent = watched->parent();
      const char* kind = event->type() == QEvent::Timer     ? "timer"
                         : event->type() == QEvent::SockAct ? "socket"
                                                            : "queued call";
      const auto* timer = qobject_cast<const QTimer*>(watched);
      ++wakes_[std::string(kind) + " " + watched->metaObject()->className() + " in " +
               (parent != nullptr ? parent->metaObject()->className() : "-") +
               (timer != nullptr ? intervalClass(timer->interval()) : "") + " " +
               watched->objectName().toStdString()];
    }
    if (event->type() == QEvent::Paint && watched->isWidgetType()) {
      // The style class names the many plain frames apart.
      const QString styleClass = watched->property("class").toString();
      ++counts_[std::string(watched->metaObject()->className()) + " " + watched->objectName().toStdString() +
                (styleClass.isEmpty() ? "" : " ." + styleClass.toStdString())];
    }
    return false;
  }
  void reset() {
    counts_.clear();
    wakes_.clear();
  }
  void print(double seconds) const {
    for (const auto& [name, count] : counts_) {
      std::printf("  paints %-50s %6.1f per second\n", name.c_str(), static_cast<double>(count) / seconds);
    }
    for (const auto& [name, count] : wakes_) {
      std::printf("  events %-50s %6.1f per second\n", name.c_str(), static_cast<double>(count) / seconds);
    }
  }

 private:
  std::map<std::string, std::uint64_t> counts_;
  std::map<std::string, std::uint64_t> wakes_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: bench_window_session SECONDS [MODEL] [MODE]\n";
    return 2;
  }
  const double seconds = std::stod(argv[1]);
  const std::string modelPath =
      argc > 2 && std::string(argv[2]) != "-" ? argv[2] : LARKLINE_SHARED_DIR "/models/swift-f0.onnx";
  const std::string mode = argc > 3 ? argv[3] : "monitor";
  if (mode != "monitor" && mode != "stopped" && mode != "minimised" && mode != "hover" && mode != "review" &&
      mode != "idle-minimised") {
    std::cerr << "unknown mode " << mode
              << " (monitor, stopped, minimised, idle-minimised, hover or review)\n";
    return 2;
  }
  QApplication app(argc, argv);
  // Settings of its own, so that a measurement never changes the user's.
  QCoreApplication::setApplicationName("larkline-bench");

  std::vector<std::byte> model;
  try {
    model = larkline::testing::readBytes(modelPath);
  } catch (const std::exception& e) {
    std::cerr << "no model: " << e.what() << "\n";
    return 4;
  }
  {
    larkline::QSettingsKeyValueStore store;
    store.setItem("lrk.guide", writeGuide(seconds));
  }

  larkline::WindowApp window({.model = model});
  window.show();

  const double shownMs = msSinceLaunch();
  auto* transport = larkline::testing::findInTopLevels<larkline::TransportControls>();
  auto* graph = larkline::testing::findInTopLevels<larkline::PitchGraph>();
  if (transport == nullptr || graph == nullptr) {
    std::cerr << "no transport controls or graph\n";
    return 1;
  }
  // LARKLINE_BENCH_PAINTS=1 lists which widgets repainted how often, and which timers, sockets and
  // queued calls woke the interface thread (the filter costs a little).
  PaintCounter paints;
  const bool countPaints = !qgetenv("LARKLINE_BENCH_PAINTS").isEmpty();
  if (countPaints) app.installEventFilter(&paints);
  double cpuAtStart = 0;
  long wakeUpsAtStart = 0;
  std::uint64_t picturesAtStart = 0;
  const auto measure = [&] {
    cpuAtStart = cpuSeconds();
    wakeUpsAtStart = interfaceThreadWakeUps();
    picturesAtStart = graph->pictureCount();
    paints.reset();
    QTimer::singleShot(static_cast<int>(seconds * 1000), [&] {
      const double cpu = cpuSeconds() - cpuAtStart;
      const auto pictures = graph->pictureCount() - picturesAtStart;
      const auto [rss, peak] = residentKb();
      std::printf("%s %.0f s: %llu pictures (%.1f per second)\n", mode.c_str(), seconds,
                  static_cast<unsigned long long>(pictures), static_cast<double>(pictures) / seconds);
      std::printf("CPU %.2f s: %.1f %% of one core\n", cpu, cpu / seconds * 100);
      std::printf("interface thread woken %.1f times per second\n",
                  static_cast<double>(interfaceThreadWakeUps() - wakeUpsAtStart) / seconds);
      std::printf("resident %.1f MB (peak %.1f MB)\n", static_cast<double>(rss) / 1024.0,
                  static_cast<double>(peak) / 1024.0);
      if (countPaints) paints.print(seconds);
      // The last picture, to see what the session drew.
      if (const QByteArray picture = qgetenv("LARKLINE_BENCH_PICTURE"); !picture.isEmpty()) {
        graph->surface().save(QString::fromLocal8Bit(picture));
      }
      QCoreApplication::exit(0);
    });
  };
  constexpr int kTakeMs = 8000;
  QTimer poll;
  QTimer sweep;
  sweep.setObjectName("bench-pointer-sweep");
  int sweepStep = 0;
  QObject::connect(&sweep, &QTimer::timeout, [&] {
    const double x = larkline::kKeyboardWidth + 1 + (sweepStep++ % 400) * (graph->width() - 50) / 400.0;
    graph->pointerMove(larkline::PitchGraph::kMousePointer, QPointF(x, graph->height() / 2.0));
  });
  sweep.setTimerType(Qt::PreciseTimer);
  QTimer::singleShot(0, [&] {
    if (mode == "stopped" || mode == "idle-minimised") {
      if (mode == "idle-minimised") graph->window()->showMinimized();
      // Settled first: the window's first pictures and layout are not what an idle window costs.
      QTimer::singleShot(1000, measure);
      return;
    }
    transport->startButton()->click();
    // Start waits for the detector's warm-up, then opens the microphone.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (transport->statusLabel()->text() != "Detecting") return;
      poll.stop();
      std::printf("window shown %.0f ms after launch; monitoring (detector warm) %.0f ms after launch\n",
                  shownMs, msSinceLaunch());
      if (mode == "review") {
        // The take's notes are found when it ends; measured once its bars are drawn.
        QTimer::singleShot(kTakeMs, [&] {
          transport->stopButton()->click();
          sweep.start(16);
          QTimer::singleShot(500, measure);
        });
        return;
      }
      if (mode == "hover") sweep.start(16);
      if (mode == "minimised") {
        graph->window()->showMinimized();
        QTimer::singleShot(500, measure);
        return;
      }
      measure();
    });
    poll.start(2);
  });
  return QApplication::exec();
}
