#include "control/monitor/monitor_controller.h"

#include <utility>

#include "control/log/log.h"
#include "control/monitor/timer_wait.h"
#include "core/gate/silence_gate.h"
#include "core/text/ui_text.h"

namespace larkline {

namespace {

// Level smoothing: 0.7 of the previous value and 0.3 of the new chunk's level.
constexpr double kLevelKeep = 0.7;
constexpr double kLevelTake = 0.3;
// After Start, device names may appear only once the first capture has been granted.
constexpr int kLabelRetries = 3;
constexpr double kLabelRetryDelayMs = 200;
// One replay chunk of 2048 samples at 16 kHz.
constexpr double kReplayChunkMs = static_cast<double>(kChunkLength) / kSampleRateHz * 1000.0;
// Absorbs the rounding of a timer's due time through clock seconds and back, so that a
// timer that fires exactly on time is not waited for again.
constexpr double kPacingToleranceMs = 1e-6;

QCoro::Task<> stopCapture(std::shared_ptr<CaptureHandle> capture) {
  if (capture) co_await capture->stop();
}

QCoro::Task<> warmUpInBackground(PitchDetector& detector) {
  const WarmupOutcome ready = co_await detector.warmup();
  if (!ready) logWarning("warmup", ready.error);
}

}  // namespace

class MonitorController::BusyScope {
 public:
  explicit BusyScope(MonitorController& controller)
      : controller_(controller), life_(controller.life_.watch()) {
    controller_.beginBusy();
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
  ~BusyScope() {
    if (life_.alive()) controller_.endBusy();
  }

 private:
  MonitorController& controller_;
  LifeToken::Watch life_;
};

MonitorController::MonitorController(const MonitorServices& services)
    : state_(services.state),
      history_(services.history),
      detector_(services.detector),
      captureSource_(services.capture),
      devices_(services.devices),
      recorder_(services.recorder),
      player_(services.player),
      clock_(services.clock),
      timers_(services.timers) {
  // Each acts only on a change; a choice made while idle takes effect at the next Start.
  inputDeviceWatch_ =
      watchChanges([this] { return state_.inputDeviceId.get(); },
                   [this](const std::string&) {
                     if (state_.running.peek() && state_.inputSource.peek() == InputSource::Mic) {
                       switchSource();
                     }
                   });
  inputSourceWatch_ = watchChanges([this] { return state_.inputSource.get(); },
                                   [this](InputSource) {
                                     if (state_.running.peek()) switchSource();
                                   });
  // System audio is always captured without echo cancellation, so only the microphone cares.
  echoCancelWatch_ =
      watchChanges([this] { return state_.echoCancel().get(); },
                   [this](bool) {
                     if (state_.running.peek() && state_.inputSource.peek() == InputSource::Mic) {
                       switchSource();
                     }
                   });
  outputDeviceWatch_ =
      watchChanges([this] { return state_.outputDeviceId.get(); },
                   [this](const std::string& id) {
                     player_.setSinkId(id);
                     // The echo canceller's reference is that output's monitor.
                     if (state_.running.peek() && state_.inputSource.peek() == InputSource::Mic &&
                         state_.echoCancel().peek()) {
                       switchSource();
                     }
                   });
}

MonitorController::~MonitorController() {
  // First, so that nothing resumed while the members go reaches into them.
  life_.end();
}

void MonitorController::controlsShown() {
  // Not awaited; a failure here is not reported (the refresh after Start reports its own).
  devices_.refreshDevices();
  deviceChanges_ = devices_.watchDeviceChanges();
  warmUpInBackground(detector_);
}

void MonitorController::controlsHidden() { deviceChanges_.reset(); }

// ---- Live chunks and detection ----

double MonitorController::measureLevel(std::span<const float> samples) {
  const double level = chunkLevelDb(samples);
  smoothedLevelDb_ = kLevelKeep * smoothedLevelDb_ + kLevelTake * level;
  state_.inputLevelDb.set(smoothedLevelDb_);
  return level;
}

void MonitorController::handleChunk(Chunk chunk) {
  recorder_.push(chunk);
  // HOLD: neither measured nor analysed, and the input clock stands still, so the time spent
  // held leaves no gap in the timeline.
  if (state_.held.peek()) return;

  const double level = measureLevel(chunk);
  const double startTime = inputClock_;
  inputClock_ += static_cast<double>(chunk.size()) / kSampleRateHz;

  // The chunk's own level decides, not the smoothed one.
  if (level < state_.inputThresholdDb.peek()) {
    flushSmoothing();  // the frames held before the silence come first
    takeStore_.appendSamples(chunk, startTime);
    keepFrames(gateFrames(chunk.size(), startTime));
    return;
  }
  // The level of every chunk, analysed or not: the segmenter reads onsets from it.
  takeStore_.appendSamples(chunk, startTime);
  // Newest wins: a chunk still waiting here is dropped unanalysed.
  pendingChunk_ = PendingChunk{std::move(chunk), startTime};
  pumpDetection();
}

void MonitorController::applyDetectorOptions() {
  // Every request carries the threshold and the precision of the moment, so the client's own
  // defaults never apply.
  DetectorOptionsUpdate update;
  update.confidenceThreshold = state_.confidenceThreshold.peek();
  update.precise = state_.precisePitch().peek();
  // A toggle applies from the next chunk sent: the answer says by its distributions.
  update.distributions = state_.pitchSmoothing().peek();
  detector_.setOptions(update);
}

void MonitorController::appendDetected(const Detection& detection, LiveSmoothing::Chunk chunk,
                                       const DetectorOptions& sentWith) {
  keepFrames(smoothing_.take(detection, chunk, detector_.classes(), sentWith));
}

void MonitorController::flushSmoothing() { keepFrames(smoothing_.flush()); }

void MonitorController::keepFrames(std::span<const PitchFrame> frames) {
  history_.appendFrames(frames);
  takeStore_.appendFrames(frames);
}

void MonitorController::pumpDetection() {
  if (!pendingChunk_ || detector_.isBusy()) return;
  PendingChunk chunk = std::move(*pendingChunk_);
  pendingChunk_.reset();
  applyDetectorOptions();
  detectPending(std::move(chunk));
}

QCoro::Task<> MonitorController::detectPending(PendingChunk chunk) {
  const auto life = life_.watch();
  const std::uint64_t take = take_;
  const DetectorOptions sentWith = detector_.options();
  // The client reports its own failures and answers them with no frames.
  const Detection detection = co_await detector_.detect(chunk.samples, chunk.startTime);
  if (!life.alive()) co_return;
  if (take == take_ && !state_.held.peek()) {
    appendDetected(detection, {chunk.samples, chunk.startTime}, sentWith);
    // An answer after Stop ends the take: nothing comes later to release its held frames.
    if (!state_.running.peek()) {
      flushSmoothing();
      endTake();
    }
  }
  pumpDetection();
}

// ---- Opening, Start, Stop, switch ----

ChunkHandler MonitorController::chunkHandler() {
  return [this, life = life_.watch()](Chunk chunk) {
    if (life.alive()) handleChunk(std::move(chunk));
  };
}

CaptureEndHandler MonitorController::endHandler(std::uint64_t id) {
  return [this, id, life = life_.watch()](const std::string& reason) {
    if (life.alive()) inputLost(id, reason);
  };
}

QCoro::Task<CaptureOpening> MonitorController::openSelectedSource(std::uint64_t id) {
  if (state_.inputSource.peek() == InputSource::System) {
    setStatusKey("status.share_dialog");
    co_return co_await captureSource_.openSystemAudio(language(), chunkHandler(), endHandler(id));
  }
  setStatusKey("status.starting_mic");
  co_return co_await captureSource_.openMicrophone(state_.inputDeviceId.peek(), state_.echoCancel().peek(),
                                                   chunkHandler(), endHandler(id));
}

void MonitorController::adoptCapture(CaptureOpening opened, std::uint64_t id) {
  // Overlapping opens (a second Start, two quick switches) must not leave an input open that
  // nothing can stop any more.
  stopCapture(std::exchange(capture_, nullptr));
  capture_ = std::move(opened.handle);
  captureId_ = id;
  inputDelaySeconds_ = opened.addedDelaySeconds;
}

std::string MonitorController::openFailureText(const CaptureOpening& opened) const {
  return opened.noMicrophone ? std::string(lookupText(language(), "status.no_microphone")) : opened.failure;
}

void MonitorController::inputLost(std::uint64_t id, const std::string& reason) {
  // An input already replaced or stopped ending late says nothing about the current one.
  if (!capture_ || id != captureId_) return;
  logWarning("input lost", reason);
  stopCapture(std::exchange(capture_, nullptr));
  state_.running.set(false);
  state_.recording.set(false);
  state_.held.set(false);
  history_.unfreezeClock();
  recorder_.stop();  // what was recorded up to the loss stays for Play and export
  status_.set(inputLostText(language(), reason));
  endTake();
}

void MonitorController::beginTake() {
  history_.clearHistory();
  takeStore_.clear();
  pendingChunk_.reset();
  smoothing_.reset();
  ++take_;
}

QCoro::Task<> MonitorController::start() {
  if (state_.running.peek()) co_return;
  const auto life = life_.watch();
  const BusyScope busy(*this);
  setStatusKey("status.loading_model");
  const std::optional<std::string> failure = co_await startMonitoring();
  if (!life.alive() || !failure) co_return;
  logWarning("start", *failure);
  status_.set(startFailedText(language(), *failure));
}

QCoro::Task<std::optional<std::string>> MonitorController::startMonitoring() {
  const auto life = life_.watch();
  const WarmupOutcome ready = co_await detector_.warmup();
  if (!life.alive()) co_return std::nullopt;
  if (!ready) co_return ready.error;

  inputClock_ = 0;
  beginTake();
  const std::uint64_t id = ++opens_;
  CaptureOpening opened = co_await openSelectedSource(id);
  if (!life.alive()) co_return std::nullopt;
  if (!opened.handle) co_return openFailureText(opened);
  adoptCapture(std::move(opened), id);
  state_.running.set(true);
  setStatusKey("status.detecting");

  // A refresh may change inputDeviceId, whose watcher then switches the input at once.
  PortResult refreshed = co_await devices_.refreshDevices();
  for (int retry = 0; refreshed && retry < kLabelRetries; ++retry) {
    if (!life.alive()) co_return std::nullopt;
    if (state_.labelsAvailable.peek()) break;
    co_await TimerWait(timers_, kLabelRetryDelayMs);
    if (!life.alive()) co_return std::nullopt;
    refreshed = co_await devices_.refreshDevices();
  }
  // A failed refresh leaves monitoring running; only the status shows it.
  if (!refreshed) co_return std::move(refreshed.failure);
  co_return std::nullopt;
}

QCoro::Task<> MonitorController::stop() {
  if (!state_.running.peek()) co_return;
  const auto life = life_.watch();
  const BusyScope busy(*this);
  co_await stopCapture(std::exchange(capture_, nullptr));
  if (!life.alive()) co_return;
  state_.running.set(false);
  state_.recording.set(false);
  state_.held.set(false);
  history_.unfreezeClock();
  flushSmoothing();  // the last frames of the take
  recorder_.stop();  // the recording stays for Play and export
  setStatusKey("status.stopped");
  endTake();
}

QCoro::Task<> MonitorController::switchSource() {
  if (!state_.running.peek()) co_return;
  const auto life = life_.watch();
  const BusyScope busy(*this);
  co_await stopCapture(std::exchange(capture_, nullptr));
  if (!life.alive()) co_return;
  state_.held.set(false);
  history_.unfreezeClock();

  // The history and the input clock run on: the new input continues the same timeline.
  const std::uint64_t id = ++opens_;
  CaptureOpening opened = co_await openSelectedSource(id);
  if (!life.alive()) co_return;
  if (!opened.handle) {
    status_.set(switchFailedText(language(), openFailureText(opened)));
    state_.running.set(false);
    co_return;
  }
  if (!state_.running.peek()) {
    // Monitoring ended while the input was opening (Play took over): an input left open now
    // would keep listening with no Stop button to close it.
    stopCapture(std::move(opened.handle));
    co_return;
  }
  adoptCapture(std::move(opened), id);
  setStatusKey("status.source_switched");
}

// ---- HOLD, Follow, REC ----

QCoro::Task<> MonitorController::toggleHold() {
  const bool hold = !state_.held.peek();
  state_.held.set(hold);
  if (hold) {
    history_.freezeClock();
  } else {
    history_.unfreezeClock();
  }
  const std::shared_ptr<CaptureHandle> capture = capture_;
  if (!capture) co_return;
  // held and the display clock keep the new state whatever the input says.
  // A named task: GCC 12 mishandles the lifetime of a task awaited straight out of a
  // conditional expression (it crashed here).
  QCoro::Task<PortResult> change = hold ? capture->suspend() : capture->resume();
  const PortResult done = co_await change;
  if (!done) logWarning("ctx suspend/resume failed", *done.failure);
}

void MonitorController::toggleFollow() { state_.following.set(!state_.following.peek()); }

void MonitorController::toggleRec() {
  if (state_.recording.peek()) {
    recorder_.stop();
    state_.recording.set(false);
    status_.set(recordingStoppedText(language(), recorder_.lengthSeconds()));
    return;
  }
  recorder_.start();
  state_.recording.set(true);
  setStatusKey("status.recording");
}

// ---- Play ----

QCoro::Task<> MonitorController::play() {
  if (playing_.peek()) co_return;
  std::vector<float> samples = recorder_.getSamples();
  if (samples.empty()) {
    setStatusKey("status.no_recording");
    co_return;
  }
  const auto life = life_.watch();
  playing_.set(true);
  if (state_.running.peek()) {
    co_await stopCapture(std::exchange(capture_, nullptr));
    if (!life.alive()) co_return;
    state_.running.set(false);
  }
  inputClock_ = 0;
  beginTake();
  setStatusKey("status.playing");

  const auto run = std::make_shared<ReplayRun>();
  // The loop sends its first request before the sound starts, then follows it.
  replayRecording(samples, nowMs(), run);
  const PortResult played = co_await player_.play(std::move(samples), kSampleRateHz);
  run->finished = true;
  if (!life.alive()) co_return;
  playing_.set(false);
  if (played) {
    setStatusKey("status.play_done");
  } else {
    // "Playing" would stay on although nothing sounds (a server that stopped answering, say).
    logWarning("play", *played.failure);
    status_.set(startFailedText(language(), *played.failure));
  }
}

QCoro::Task<> MonitorController::replayRecording(std::vector<float> samples, double startMs,
                                                 std::shared_ptr<ReplayRun> run) {
  const auto life = life_.watch();
  const std::uint64_t take = take_;
  // No gate and no drops: every whole chunk goes to the detector, each after the previous
  // answer, and chunk w never before 128 w ms after the sound started.
  std::size_t index = 0;
  for (std::size_t offset = 0; offset + kChunkLength <= samples.size() && !run->finished;
       offset += kChunkLength, ++index) {
    const double dueMs = startMs + static_cast<double>(index) * kReplayChunkMs;
    // A timer may fire a little early; then wait for the rest.
    for (double now = nowMs(); dueMs - now > kPacingToleranceMs; now = nowMs()) {
      co_await TimerWait(timers_, dueMs - now);
      if (!life.alive()) co_return;
    }
    if (run->finished) break;

    const std::span<const float> chunk(samples.data() + offset, kChunkLength);
    const double startTime = static_cast<double>(offset) / kSampleRateHz;
    measureLevel(chunk);
    takeStore_.appendSamples(chunk, startTime);
    applyDetectorOptions();
    const DetectorOptions sentWith = detector_.options();
    const Detection detection = co_await detector_.detect(chunk, startTime);
    if (!life.alive()) co_return;
    // HOLD does not apply to the replay; the end of the sound does.
    if (!run->finished) appendDetected(detection, {chunk, startTime}, sentWith);
    inputClock_ = startTime + static_cast<double>(kChunkLength) / kSampleRateHz;
  }
  if (take == take_) {
    flushSmoothing();  // the last frames of the recording
    endTake();
  }
}

// ---- Small helpers ----

void MonitorController::setStatusKey(std::string_view key) {
  status_.set(std::string(lookupText(language(), key)));
}

void MonitorController::beginBusy() {
  ++busyDepth_;
  busy_.set(true);
}

void MonitorController::endBusy() {
  if (busyDepth_ > 0) --busyDepth_;
  if (busyDepth_ == 0) busy_.set(false);
}

double MonitorController::nowMs() const { return clock_.now() * 1000.0; }

}  // namespace larkline
