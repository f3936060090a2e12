#pragma once
// The spine of monitoring. It opens and closes the selected input, takes every chunk, gives
// it to the recorder, measures its level, turns quiet chunks into unvoiced frames itself,
// sends the others to the detector with at most one request in flight and a one-slot,
// newest-wins waiting place, and appends the frames to the history. It also runs HOLD,
// Follow, REC and Play, reconnects the input when the device, source or echo-cancellation
// choice changes while monitoring, and follows the output-device choice with the player (and,
// with echo cancellation on, with the microphone, whose canceller listens to that output).
// What it is doing shows in status() and busy(), which the transport controls bind to.
//
// Interface thread only: every method, the chunk handler and every continuation. The state,
// history, ports, clock and timers must outlive the controller. Operations that wait return
// tasks that start at once; the window calls them and drops the task, tests may await them.
// Continuations that arrive after the controller is gone do nothing.
//
//   MonitorController controller({.state = state, .history = history, .detector = client,
//                                 .capture = pulseCapture, .devices = pulseDevices,
//                                 .recorder = recording, .player = player,
//                                 .clock = clock, .timers = timers});
//   controller.controlsShown();  // device refresh, device-change watch, background warm-up
//   controller.start();          // Loading model… → Starting mic… → Detecting
//   controller.toggleHold();
//   controller.stop();           // Stopped
#include <QCoroTask>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "control/detector/pitch_detector.h"
#include "control/monitor/capture_port.h"
#include "control/monitor/device_port.h"
#include "control/monitor/live_smoothing.h"
#include "control/monitor/playback_port.h"
#include "control/monitor/recording_port.h"
#include "core/clock/monotonic_clock.h"
#include "core/clock/timer_service.h"
#include "core/lifetime/life_token.h"
#include "core/state/app_state.h"
#include "core/state/cell.h"
#include "core/state/watch.h"
#include "core/timeline/frame_history.h"
#include "core/timeline/take_store.h"

namespace larkline {

// What the controller works with; every reference must outlive it.
struct MonitorServices {
  AppState& state;
  FrameHistory& history;
  PitchDetector& detector;  // the one client, shared by live monitoring and replay
  CaptureSource& capture;
  DeviceDirectory& devices;
  RecordingPort& recorder;
  PlaybackPort& player;
  const MonotonicClock& clock;  // paces the replay
  TimerService& timers;         // label retries and replay pacing
};

class MonitorController {
 public:
  explicit MonitorController(const MonitorServices& services);
  ~MonitorController();
  MonitorController(const MonitorController&) = delete;
  MonitorController& operator=(const MonitorController&) = delete;

  // The status line: finished text in the language of the moment it was written.
  const Cell<std::string>& status() const { return status_; }
  // A Start, Stop or switch is under way (Start and Stop are disabled meanwhile).
  const Cell<bool>& busy() const { return busy_; }
  // A replay is under way; a second Play is ignored.
  const Cell<bool>& playing() const { return playing_; }

  // Where the next live chunk starts on the input's own clock, seconds.
  double inputClock() const { return inputClock_; }
  // The smoothed level published as inputLevelDb; carries over from run to run.
  double smoothedLevelDb() const { return smoothedLevelDb_; }
  bool hasCapture() const { return capture_ != nullptr; }
  // How much later than the raw input the take's samples come: the echo canceller's delay while
  // it cleans the microphone, else 0. Set by each input opened; a replay keeps the last one's.
  double inputDelaySeconds() const { return inputDelaySeconds_; }

  // The whole current or latest take (Start to Stop, or a replay), read-only.
  const TakeStore& take() const { return takeStore_; }
  // Counts the ends of takes (Stop, a lost input, the end of a replay) and the frames that
  // reach an ended take late (a detection answered after Stop): read the take again on a change.
  const Cell<std::uint64_t>& takeEnded() const { return takeEnded_; }

  // The transport controls appeared: refresh the devices (not awaited), follow device
  // changes until controlsHidden, and warm the detector up in the background (a failure is
  // logged as "warmup:" and reported again by the next Start).
  void controlsShown();
  void controlsHidden();

  // Every chunk of the live input: recorder first; while held nothing else; otherwise level,
  // input clock, then either gate frames (level strictly below inputThresholdDb) or the
  // waiting place and the detector.
  void handleChunk(Chunk chunk);

  // The transport buttons.
  QCoro::Task<> start();
  QCoro::Task<> stop();
  QCoro::Task<> toggleHold();
  void toggleFollow();
  void toggleRec();
  QCoro::Task<> play();

  // The input ended by itself (device or sound server gone) is handled like a Stop that keeps
  // the history and the recording, with the reason in the status line.

  // Reconnects the selected input while monitoring runs; the watchers call it on a change of
  // inputDeviceId (microphone only), inputSource, echoCancel (microphone only), or
  // outputDeviceId (microphone with echo cancellation only).
  QCoro::Task<> switchSource();

 private:
  struct PendingChunk {
    Chunk samples;
    double startTime;  // seconds of input time
  };
  struct ReplayRun {
    bool finished = false;  // the sound has ended or failed: later results are discarded
  };
  class BusyScope;

  void pumpDetection();
  QCoro::Task<> detectPending(PendingChunk chunk);
  double measureLevel(std::span<const float> samples);
  void applyDetectorOptions();
  // A detected chunk into the history, through the smoothing when it was sent with it on.
  void appendDetected(const Detection& detection, LiveSmoothing::Chunk chunk,
                      const DetectorOptions& sentWith);
  void flushSmoothing();
  // Frames into the history and the take.
  void keepFrames(std::span<const PitchFrame> frames);
  void endTake() {
    takeEnded_.update([](std::uint64_t n) { return n + 1; });
  }

  QCoro::Task<std::optional<std::string>> startMonitoring();
  QCoro::Task<CaptureOpening> openSelectedSource(std::uint64_t id);
  ChunkHandler chunkHandler();
  CaptureEndHandler endHandler(std::uint64_t id);
  void inputLost(std::uint64_t id, const std::string& reason);
  void adoptCapture(CaptureOpening opened, std::uint64_t id);
  std::string openFailureText(const CaptureOpening& opened) const;
  void beginTake();
  QCoro::Task<> replayRecording(std::vector<float> samples, double startMs, std::shared_ptr<ReplayRun> run);

  Language language() const { return state_.lang().peek(); }
  void setStatusKey(std::string_view key);
  void beginBusy();
  void endBusy();
  double nowMs() const;

  AppState& state_;
  FrameHistory& history_;
  PitchDetector& detector_;
  CaptureSource& captureSource_;
  DeviceDirectory& devices_;
  RecordingPort& recorder_;
  PlaybackPort& player_;
  const MonotonicClock& clock_;
  TimerService& timers_;

  // Continuations watch it and do nothing once the controller is gone.
  LifeToken life_;

  Cell<std::string> status_;
  Cell<bool> busy_{false};
  Cell<bool> playing_{false};
  // Start, Stop and switch can overlap (a refresh at the end of Start may trigger a switch);
  // busy stays on until the last of them ends.
  int busyDepth_ = 0;

  // Shared with the operations that wait on it, so a Stop cannot free it under a suspend.
  std::shared_ptr<CaptureHandle> capture_;
  // Numbers the opens; an input that ends by itself is acted on only while it is capture_.
  std::uint64_t opens_ = 0;
  std::uint64_t captureId_ = 0;
  double inputClock_ = 0;
  double inputDelaySeconds_ = 0;
  double smoothedLevelDb_ = -100;
  std::optional<PendingChunk> pendingChunk_;
  LiveSmoothing smoothing_;
  // Counts the history clears. A live result belongs to the take it was sent in; one that
  // arrives after a Start or Play has cleared the history would put old times into the new
  // take, so it is dropped.
  std::uint64_t take_ = 0;
  TakeStore takeStore_;
  Cell<std::uint64_t> takeEnded_{0};

  Subscription deviceChanges_;
  Watch inputDeviceWatch_;
  Watch inputSourceWatch_;
  Watch echoCancelWatch_;
  Watch outputDeviceWatch_;
};

}  // namespace larkline
