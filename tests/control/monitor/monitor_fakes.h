#pragma once
// Fakes of the monitor controller's ports, all timed by one ManualTimers, and a harness that
// wires them to a controller over a real AppState, FrameHistory and Recorder.
#include <QtGlobal>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "control/detector/pitch_detector.h"
#include "control/monitor/capture_port.h"
#include "control/monitor/device_port.h"
#include "control/monitor/monitor_controller.h"
#include "control/monitor/playback_port.h"
#include "control/monitor/recorder_adapter.h"
#include "control/monitor/timer_wait.h"
#include "core/audio/device_lists.h"
#include "core/audio/recorder.h"
#include "core/clock/manual_clock.h"
#include "core/clock/manual_timers.h"
#include "core/gate/silence_gate.h"
#include "core/state/app_state.h"
#include "core/state/memory_key_value_store.h"
#include "core/state/watch.h"
#include "core/timeline/frame_history.h"
#include "warning_log.h"

namespace larkline::testing {

inline constexpr double kVoicedHz = 220;

// Pitch classes like the model's: 200 classes 20 cents apart from 55 Hz, averaged over ±4.
inline PitchClasses fakeClasses() {
  PitchClasses classes;
  for (int c = 0; c < 200; ++c) classes.centresHz.push_back(55.0 * std::exp2(c * 20.0 / 1200.0));
  classes.halfWidth = 4;
  return classes;
}

// A distribution peaked on the class nearest `hz`, as the detector's frame at `hz` would have.
inline std::vector<float> peakedAt(const PitchClasses& classes, double hz) {
  const double centre = std::log2(hz / classes.centresHz.front()) * 60.0;  // 20-cent classes
  std::vector<float> row(classes.count());
  float sum = 0;
  for (std::size_t c = 0; c < row.size(); ++c) {
    const double d = static_cast<double>(c) - centre;
    row[c] = static_cast<float>(std::exp(-0.5 * d * d));
    sum += row[c];
  }
  for (float& p : row) p /= sum;
  return row;
}

// A detector that answers every request with eight voiced frames after delayMs; the frames
// counted in octaveSpikes (0, 1, 2... over all answers) read an octave up, as the model's do: most
// of their mass an octave up, the rest on the voice. With distributions asked for, each frame
// comes with its distribution.
class FakeDetector final : public PitchDetector {
 public:
  struct Request {
    double sentAtMs;
    double startTime;
    std::vector<float> samples;
    double confidenceThreshold;
  };

  FakeDetector(ManualTimers& timers, const ManualClock& clock) : timers_(timers), clock_(clock) {}

  double delayMs = 300;
  std::optional<std::string> warmupFailure;
  int warmupCalls = 0;
  std::vector<Request> requests;
  int outstanding = 0;
  int mostOutstanding = 0;
  std::set<std::size_t> octaveSpikes;
  std::size_t framesMade = 0;
  std::vector<bool> askedDistributions;  // per request

  QCoro::Task<WarmupOutcome> warmup() override {
    ++warmupCalls;
    co_return warmupFailure ? WarmupOutcome{*warmupFailure} : WarmupOutcome{};
  }
  void setOptions(const DetectorOptionsUpdate& update) override {
    if (update.confidenceThreshold) options_.confidenceThreshold = *update.confidenceThreshold;
    if (update.fmin) options_.fmin = *update.fmin;
    if (update.fmax) options_.fmax = *update.fmax;
    if (update.precise) options_.precise = *update.precise;
    if (update.distributions) options_.distributions = *update.distributions;
  }
  const PitchClasses& classes() const override { return classes_; }
  const DetectorOptions& options() const override { return options_; }
  bool isBusy() const override { return outstanding > 0; }

  QCoro::Task<Detection> detect(std::span<const float> samples, double startTime) override {
    // Copied before the first suspension, as the real client does.
    requests.push_back({clock_.now() * 1000.0, startTime, std::vector<float>(samples.begin(), samples.end()),
                        options_.confidenceThreshold});
    askedDistributions.push_back(options_.distributions);
    const bool distributions = options_.distributions;
    ++outstanding;
    mostOutstanding = std::max(mostOutstanding, outstanding);
    co_await TimerWait(timers_, delayMs);
    // Settled before the caller resumes, so its continuation already sees the detector idle.
    --outstanding;
    Detection detection;
    for (std::size_t u = 0; u < samples.size() / kFrameHop; ++u) {
      const double hz = octaveSpikes.contains(framesMade++) ? 2 * kVoicedHz : kVoicedHz;
      detection.frames.push_back({hz, 0.9, true, frameTimestamp(startTime, u)});
      if (distributions) {
        std::vector<float> row = peakedAt(classes_, hz);
        if (hz != kVoicedHz) {
          const std::vector<float> voice = peakedAt(classes_, kVoicedHz);
          for (std::size_t c = 0; c < row.size(); ++c) row[c] = 0.6F * row[c] + 0.4F * voice[c];
        }
        detection.probabilities.insert(detection.probabilities.end(), row.begin(), row.end());
      }
    }
    co_return detection;
  }

 private:
  ManualTimers& timers_;
  const ManualClock& clock_;
  DetectorOptions options_;
  PitchClasses classes_ = fakeClasses();
};

// Inputs that open at once (or fail with a chosen text) and deliver chunks when told.
class FakeCaptureSource final : public CaptureSource {
 public:
  enum class Kind { Microphone, SystemAudio };
  struct Open {
    Kind kind;
    std::string deviceId;
    bool echoCancel;
    Language language;
  };
  struct HandleState {
    int stops = 0;          // stop() calls
    bool released = false;  // the controller let go of the handle
    bool suspended = false;
    int suspends = 0;
    int resumes = 0;
  };

  explicit FakeCaptureSource(ManualTimers& timers) : timers_(timers) {}

  std::vector<Open> opens;
  std::vector<std::shared_ptr<HandleState>> handles;  // one per successful open
  std::optional<std::string> nextFailure;             // the next open fails with this text
  bool nextNoMicrophone = false;                      // ... and the failure is that there is no microphone
  std::optional<std::string> suspendFailure;          // suspend and resume fail with this text
  double openDelayMs = 0;                             // opens take this long (0: at once)
  double echoDelaySeconds = 0;  // an echo-cancelled microphone's samples come this much late

  QCoro::Task<CaptureOpening> openMicrophone(std::string deviceId, bool echoCancel, ChunkHandler onChunk,
                                             CaptureEndHandler onEnded) override {
    Open open{Kind::Microphone, std::move(deviceId), echoCancel, Language::English};
    if (openDelayMs > 0) co_await TimerWait(timers_, openDelayMs);
    co_return opened(std::move(open), std::move(onChunk), std::move(onEnded));
  }
  QCoro::Task<CaptureOpening> openSystemAudio(Language language, ChunkHandler onChunk,
                                              CaptureEndHandler onEnded) override {
    if (openDelayMs > 0) co_await TimerWait(timers_, openDelayMs);
    co_return opened({Kind::SystemAudio, {}, false, language}, std::move(onChunk), std::move(onEnded));
  }

  // Ends input `index` (by default the newest) by itself, as the platform does when its device
  // or the server goes away: stopped first, then the end handler it was opened with.
  void loseInput(const std::string& reason, std::optional<std::size_t> index = std::nullopt) {
    const std::size_t which = index.value_or(handles.size() - 1);
    ++handles.at(which)->stops;
    if (const auto handler = endHandlers_.at(which)) handler(reason);
  }

  // Delivers a chunk from the newest input, as the platform would; false when no open input
  // is there to deliver it.
  bool deliver(Chunk chunk) {
    if (!handler_ || handles.empty() || !isOpen(*handles.back())) return false;
    handler_(std::move(chunk));
    return true;
  }
  int openInputs() const {
    int open = 0;
    for (const auto& handle : handles) open += isOpen(*handle) ? 1 : 0;
    return open;
  }
  static bool isOpen(const HandleState& handle) { return handle.stops == 0 && !handle.released; }

 private:
  class Handle final : public CaptureHandle {
   public:
    Handle(std::shared_ptr<HandleState> state, const FakeCaptureSource& owner)
        : state_(std::move(state)), owner_(owner) {}
    ~Handle() override { state_->released = true; }
    QCoro::Task<> stop() override {
      ++state_->stops;
      co_return;
    }
    QCoro::Task<PortResult> suspend() override { co_return change(true); }
    QCoro::Task<PortResult> resume() override { co_return change(false); }

   private:
    PortResult change(bool suspend) {
      ++(suspend ? state_->suspends : state_->resumes);
      if (owner_.suspendFailure) return PortResult::failed(*owner_.suspendFailure);
      state_->suspended = suspend;
      return PortResult::success();
    }
    std::shared_ptr<HandleState> state_;
    const FakeCaptureSource& owner_;
  };

  CaptureOpening opened(Open open, ChunkHandler onChunk, CaptureEndHandler onEnded) {
    const double delay = open.echoCancel ? echoDelaySeconds : 0.0;
    opens.push_back(std::move(open));
    if (nextFailure) {
      return {nullptr, *std::exchange(nextFailure, std::nullopt), std::exchange(nextNoMicrophone, false)};
    }
    handles.push_back(std::make_shared<HandleState>());
    endHandlers_.push_back(std::move(onEnded));
    handler_ = std::move(onChunk);
    return {std::make_unique<Handle>(handles.back(), *this), {}, false, delay};
  }

  ManualTimers& timers_;
  ChunkHandler handler_;
  std::vector<CaptureEndHandler> endHandlers_;  // one per successful open
};

// Device refreshes answered by `respond` (by default a labelled list holding "default").
class FakeDevices final : public DeviceDirectory {
 public:
  explicit FakeDevices(AppState& state, const ManualClock& clock) : state_(state), clock_(clock) {}

  static DeviceRefresh labelledDevices() {
    return {true,
            {{"default", "Default - Built-in", AudioDeviceKind::Input},
             {"usb-mic", "USB Mic", AudioDeviceKind::Input}},
            {{"default", "Default - Speakers", AudioDeviceKind::Output}}};
  }

  std::function<PortResult(int call)> respond = [this](int) {
    labelledDevices().applyTo(state_);
    return PortResult::success();
  };
  std::vector<double> refreshTimesMs;
  int subscriptions = 0;
  int unsubscriptions = 0;

  QCoro::Task<PortResult> refreshDevices() override {
    refreshTimesMs.push_back(clock_.now() * 1000.0);
    co_return respond(static_cast<int>(refreshTimesMs.size()) - 1);
  }
  Subscription watchDeviceChanges() override {
    ++subscriptions;
    return Subscription([this] { ++unsubscriptions; });
  }

 private:
  AppState& state_;
  const ManualClock& clock_;
};

// A player whose sound lasts as long as the samples say, on the manual timers.
class FakePlayer final : public PlaybackPort {
 public:
  struct Play {
    std::size_t sampleCount;
    double sampleRate;
    double startMs;
  };

  explicit FakePlayer(ManualTimers& timers, const ManualClock& clock) : timers_(timers), clock_(clock) {}

  std::vector<Play> plays;
  std::vector<std::string> sinkIds;
  std::optional<std::string> failure;  // the sound breaks off at its end with this text
  int stops = 0;

  QCoro::Task<PortResult> play(std::vector<float> samples, double sampleRate) override {
    plays.push_back({samples.size(), sampleRate, clock_.now() * 1000.0});
    co_await TimerWait(timers_, static_cast<double>(samples.size()) / sampleRate * 1000.0);
    co_return failure ? PortResult::failed(*failure) : PortResult::success();
  }
  void stop() override { ++stops; }
  void setSinkId(std::string id) override { sinkIds.push_back(std::move(id)); }

 private:
  ManualTimers& timers_;
  const ManualClock& clock_;
};

inline Chunk constantChunk(float value, std::size_t length = kChunkLength) { return Chunk(length, value); }
inline Chunk silentChunk(std::size_t length = kChunkLength) { return constantChunk(0.0F, length); }
// -20 dB, well above the default threshold of -55 dB.
inline Chunk loudChunk() { return constantChunk(0.1F); }

struct MonitorHarness {
  MemoryKeyValueStore store;
  AppState state{{store, std::nullopt, "en"}};
  ManualClock clock{64.0};  // binary-exact start keeps times exact
  ManualTimers timers{clock};
  FrameHistory history{state, clock};
  FakeDetector detector{timers, clock};
  FakeCaptureSource capture{timers};
  FakeDevices devices{state, clock};
  Recorder recorder;
  RecorderAdapter recording{recorder};
  FakePlayer player{timers, clock};
  MonitorController controller{{.state = state,
                                .history = history,
                                .detector = detector,
                                .capture = capture,
                                .devices = devices,
                                .recorder = recording,
                                .player = player,
                                .clock = clock,
                                .timers = timers}};

  // Lets what is still waiting finish, so no coroutine is left suspended for ever.
  ~MonitorHarness() { settle(); }

  std::vector<std::string> statuses;
  Watch statusLog = watch([this] { statuses.push_back(controller.status().get()); });
  std::vector<bool> busyLog;
  Watch busyWatch = watch([this] { busyLog.push_back(controller.busy().get()); });

  const std::vector<PitchFrame>& frames() const { return *state.frames.peek(); }
  double nowMs() const { return clock.now() * 1000.0; }
  std::string status() const { return controller.status().peek(); }

  // Start with the fakes answering at once; monitoring runs when it returns.
  void startRunning() {
    controller.start();
    timers.runDue();
  }
  // Lets every outstanding timer fire.
  void settle() {
    while (timers.pendingCount() > 0) timers.advanceMs(timers.msUntilNext());
  }
};

}  // namespace larkline::testing
