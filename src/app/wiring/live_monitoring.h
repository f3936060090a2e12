#pragma once
// The parts of live monitoring that the window and `larkline monitor` share: clock, timers,
// history, recorder, PulseAudio ports, detector and controller, wired to one AppState.
//
// Interface thread only; needs a running QCoreApplication. The state outlives this.
#include <memory>

#include "app/wiring/qt_timer_service.h"
#include "control/detector/detector_client.h"
#include "control/monitor/monitor_controller.h"
#include "control/monitor/recorder_adapter.h"
#include "core/audio/recorder.h"
#include "core/clock/steady_clock.h"
#include "core/state/app_state.h"
#include "core/timeline/frame_history.h"
#include "platform/pulse_connection.h"
#include "platform/pulse_player.h"
#include "platform/pulse_ports.h"

namespace larkline {

struct LiveMonitoring {
  // Throws AudioError when the sound server's main loop cannot start.
  LiveMonitoring(AppState& appState, ModelSource model)
      : state(appState), detector(threadDetectorWorkerFactory(), std::move(model)) {}

  AppState& state;
  SteadyClock clock;
  QtTimerService timers;
  FrameHistory history{state, clock};
  Recorder recorder;
  RecorderAdapter recording{recorder};
  std::shared_ptr<PulseConnection> pulse = PulseConnection::create();
  PulseCaptureSource capture{pulse, [this] { return state.outputDeviceId.peek(); }};
  PulseDeviceDirectory devices{pulse, state};
  Player player{pulse};
  PulsePlaybackPort playback{player};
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
};

}  // namespace larkline
