/*
 * Builds the window together with the services behind it and connects them. One AppState is shared
 * by the monitoring, guide, tone and view parts, which hold references or pointers to one another
 * inside a single heap-allocated Parts. The constructor first completes Parts, then makes the
 * pitch graph from it and hands that to the window; show() is a separate step. User actions reach
 * the parts through the ports and callbacks given to the window.
 */
#include "app/window_app.h"

#include <QLocale>
#include <optional>

#include "app/server_tone_starter.h"
#include "app/tools/audio_guide_reader.h"
#include "app/wiring/guide_playback.h"
#include "app/wiring/live_monitoring.h"
#include "control/console/console_reader.h"
#include "control/console/diagnostic_command.h"
#include "control/guide/guide_player.h"
#include "control/guide/guide_scoring.h"
#include "control/guide/guide_session.h"
#include "control/log/log.h"
#include "control/monitor/take_notes.h"
#include "core/state/app_state.h"
#include "core/timeline/reference_presses.h"
#include "core/timeline/view_window.h"
#include "host/desktop_url_opener.h"
#include "host/host_services.h"
#include "host/qt_open_dialog.h"
#include "host/qt_save_dialog.h"
#include "host/settings_store.h"
#include "platform/audio_error.h"
#include "platform/latency_meter.h"
#include "platform/pulse_connection.h"
#include "platform/pulse_devices.h"
#include "platform/pulse_tone_output.h"
#include "platform/system_audio_check.h"
#include "ui/graph/pitch_graph.h"
#include "ui/shell/main_window.h"

namespace larkline {

namespace {

// The system's preferred language tag, such as "ja-JP".
std::string preferredLanguage() {
  const QStringList languages = QLocale::system().uiLanguages();
  return languages.isEmpty() ? std::string() : languages.front().toStdString();
}

// Unlocks the device names without waiting; a failure is logged, the lists stay as they are.
QCoro::Task<> primeLogged(std::shared_ptr<PulseConnection> pulse, AppState& state) {
  // The window's callback drops the returned task, so nobody awaits it and an AudioError has to be
  // caught here. The pointer is taken by value so that the coroutine holds its own across the
  // suspension.
  try {
    auto priming = primeDeviceLabelsAsync(std::move(pulse), state);
    co_await std::move(priming);
  } catch (const AudioError& error) {
    logWarning("primeDeviceLabels failed", error.what());
  }
}

// Copies the bytes, so each receiver gets its own vector and the caller's span is not kept. An
// empty span gives an empty vector.
ModelSource modelSource(std::span<const std::byte> model) {
  return std::vector<std::byte>(model.begin(), model.end());
}

}  // namespace

// Members are built in the order declared, whatever the initialiser list says, and destroyed in
// reverse. A new member must therefore stand below everything it refers to.
struct WindowApp::Parts {
  explicit Parts(const WindowAppOptions& options)
      : live(state, modelSource(options.model)),
        guide(store, audioGuideReaderFor(modelSource(options.model))) {
    if (options.diagnosticConsole) {
      console.emplace(
          [this](std::string_view line) { return answerDiagnosticLine(line, live.history, state); });
    }
  }

  // Comes first because both the state and the guide session are constructed from it.
  QSettingsKeyValueStore store;
  AppState state{{.store = store, .userAgent = std::nullopt, .preferredLanguage = preferredLanguage()}};
  LiveMonitoring live;
  TakeNotes takeNotes{state, live.controller};
  ViewWindow view{state};
  ReferencePresses presses{state, live.history, live.timers};
  ToneOutput toneOutput{live.pulse};
  // The device is asked for through a function, not copied once, so a later change of output
  // device is seen at the next call.
  ServerToneStarter tones{toneOutput, [this] { return state.outputDeviceId.peek(); }};
  LatencyMeter latencyMeter{live.pulse};
  SystemAudioCheck systemAudio{live.pulse};

  QtSaveDialog dialog;
  DesktopUrlOpener opener;
  HostServices host{dialog, opener, HostServices::standardFolders()};
  GuideSession guide;
  GuideScoring scoring{state, guide, &live.controller};
  QtOpenDialog openDialog;
  GuidePlayback guidePlayback{live, guide, toneOutput};

  // Stands after the parts it points to, so it is destroyed before them. Their addresses stay
  // valid because Parts is never moved.
  MainWindow window{{.state = state,
                     .controller = live.controller,
                     .host = host,
                     .recorder = live.recording,
                     .devices = live.devices,
                     .primeDeviceLabels = [this] { primeLogged(live.pulse, state); },
                     .canCaptureSystemAudio = [this] { return systemAudio.available(); },
                     .canSelectOutputDevice = canSelectOutputDevice(),
                     .guide = &guide,
                     .openDialog = &openDialog,
                     .scoring = &scoring,
                     .player = &guidePlayback.player,
                     .latency = &latencyMeter}};

  // Last, so it is destroyed first and its callback cannot reach a history or state that is
  // already gone. Stays empty unless the diagnostic console was asked for.
  std::optional<ConsoleReader> console;
};

WindowApp::WindowApp(const WindowAppOptions& options) : parts_(std::make_unique<Parts>(options)) {
  auto graph = std::make_unique<PitchGraph>(PitchGraphPorts{.state = parts_->state,
                                                            .history = parts_->live.history,
                                                            .view = parts_->view,
                                                            .presses = parts_->presses,
                                                            .tones = parts_->tones,
                                                            .notes = &parts_->takeNotes.notes(),
                                                            .guide = &parts_->guide,
                                                            .scoring = &parts_->scoring});
  parts_->window.setGraphView(graph.release());  // the window owns it from here
}

// Defined here because unique_ptr needs the complete Parts to delete it, and the header only
// declares that type.
WindowApp::~WindowApp() = default;

void WindowApp::show() { parts_->window.show(); }

}  // namespace larkline
