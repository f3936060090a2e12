#include "app/window_app.h"

#include <QDebug>
#include <QLocale>
#include <optional>

#include "app/wiring/qt_timer_service.h"
#include "control/console/console_reader.h"
#include "control/console/diagnostic_command.h"
#include "control/detector/detector_client.h"
#include "control/monitor/monitor_controller.h"
#include "control/monitor/recorder_adapter.h"
#include "core/audio/recorder.h"
#include "core/clock/steady_clock.h"
#include "core/state/app_state.h"
#include "core/timeline/frame_history.h"
#include "core/timeline/reference_presses.h"
#include "core/timeline/view_window.h"
#include "host/desktop_url_opener.h"
#include "host/host_services.h"
#include "host/qt_save_dialog.h"
#include "host/settings_store.h"
#include "platform/pulse_connection.h"
#include "platform/pulse_devices.h"
#include "platform/pulse_player.h"
#include "platform/pulse_ports.h"
#include "platform/pulse_tone_output.h"
#include "ui/graph/pitch_graph.h"
#include "ui/graph/tone_starter.h"
#include "ui/shell/main_window.h"

namespace larkline {

namespace {

// The system's preferred language tag, such as "ja-JP".
std::string preferredLanguage() {
  const QStringList languages = QLocale::system().uiLanguages();
  return languages.isEmpty() ? std::string() : languages.front().toStdString();
}

ModelSource modelSource(std::span<const std::byte> model) {
  return std::vector<std::byte>(model.begin(), model.end());
}

}  // namespace

struct WindowApp::Parts {
  explicit Parts(const WindowAppOptions& options)
      : detector(threadDetectorWorkerFactory(), modelSource(options.model)) {
    if (options.diagnosticConsole) {
      console.emplace([this](std::string_view line) { return answerDiagnosticLine(line, history, state); });
    }
  }

  QSettingsKeyValueStore store;
  AppState state{{.store = store, .userAgent = std::nullopt, .preferredLanguage = preferredLanguage()}};
  SteadyClock clock;
  QtTimerService timers;
  FrameHistory history{state, clock};
  ViewWindow view{state};
  ReferencePresses presses{state, history, timers};
  Recorder recorder;
  RecorderAdapter recording{recorder};

  std::shared_ptr<PulseConnection> pulse = PulseConnection::create();
  PulseCaptureSource capture{pulse};
  PulseDeviceDirectory devices{pulse, state};
  Player player{pulse};
  PulsePlaybackPort playback{player};
  ToneOutput toneOutput{pulse};
  CallbackToneStarter tones{
      [this](int midi) { return toneOutput.startTone(midi, state.outputDeviceId.peek()); },
      [this](const ToneVoice& voice) { toneOutput.releaseTone(voice); }};

  DetectorClient detector;
  MonitorController controller{{.state = state,
                                .history = history,
                                .detector = detector,
                                .capture = capture,
                                .devices = devices,
                                .recorder = recording,
                                .player = playback,
                                .clock = clock,
                                .timers = timers}};

  QtSaveDialog dialog;
  DesktopUrlOpener opener;
  HostServices host{dialog, opener, HostServices::standardFolders()};

  MainWindow window{{.state = state,
                     .controller = controller,
                     .host = host,
                     .recorder = recording,
                     .devices = devices,
                     .primeDeviceLabels =
                         [this] {
                           try {
                             primeDeviceLabels(*pulse, state);
                           } catch (const std::exception& error) {
                             qWarning().noquote() << "primeDeviceLabels failed:" << error.what();
                           }
                         },
                     .canCaptureSystemAudio = canCaptureSystemAudio(*pulse),
                     .canSelectOutputDevice = canSelectOutputDevice()}};

  std::optional<ConsoleReader> console;
};

WindowApp::WindowApp(const WindowAppOptions& options) : parts_(std::make_unique<Parts>(options)) {
  auto graph = std::make_unique<PitchGraph>(PitchGraphPorts{.state = parts_->state,
                                                            .history = parts_->history,
                                                            .view = parts_->view,
                                                            .presses = parts_->presses,
                                                            .tones = parts_->tones,
                                                            .warn = {}});
  parts_->window.setGraphView(graph.release());  // the window owns it from here
}

WindowApp::~WindowApp() = default;

void WindowApp::show() { parts_->window.show(); }

}  // namespace larkline
