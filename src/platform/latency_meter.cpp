#include "platform/latency_meter.h"

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "core/latency/latency_finder.h"
#include "core/signal/signal_contract.h"
#include "platform/audio_error.h"
#include "platform/pulse_capture.h"
#include "platform/pulse_connection.h"

namespace larkline {

namespace {

// Chunks captured before the probe starts: the input runs and its timing has settled.
constexpr std::size_t kSettleChunks = 2;
// Guards against a stream that stops delivering; a measurement takes about 5 s.
constexpr std::chrono::seconds kDeadline{20};
// The first run counts, so echoes that disagree lead to at most two more.
constexpr int kAttempts = 3;

}  // namespace

// Both timers are children of context_ and also held by unique_ptr. Declared after it, they are
// destroyed first and leave their parent, so neither is deleted twice.
LatencyMeter::LatencyMeter(std::shared_ptr<PulseConnection> pulse, LatencyProbe probe)
    : pulse_(std::move(pulse)),
      probe_(std::move(probe)),
      player_(pulse_),
      context_(std::make_unique<QObject>()),
      deadline_(std::make_unique<QTimer>(context_.get())) {
  deadline_->setSingleShot(true);
  QObject::connect(deadline_.get(), &QTimer::timeout, context_.get(), [this] {
    // By the tail the probe has played and both timing lists hold readings, so even a short
    // capture can be searched.
    if (phase_ == Phase::Tail) {
      conclude();  // the finder does not count windows the capture did not reach
    } else {
      fail("the measurement did not finish: the input or the output stopped running");
    }
  });
  quiet_ = std::make_unique<QTimer>(context_.get());
  quiet_->setSingleShot(true);
  QObject::connect(quiet_.get(), &QTimer::timeout, context_.get(), [this] {
    fail("PulseAudio: no answer from the sound server: the input delivered nothing");
  });
  player_.requestTiming(true);
}

LatencyMeter::~LatencyMeter() {
  // Ends first, so a task resumed later sees that the meter is gone and leaves its members alone.
  life_.end();
  onDone_ = nullptr;
  stopStreams();
}

void LatencyMeter::measure(std::string inputId, std::string outputId,
                           std::function<void(const LatencyOutcome&)> onDone) {
  cancel();
  onDone_ = std::move(onDone);
  inputId_ = std::move(inputId);
  outputId_ = std::move(outputId);
  attempt_ = 0;
  begin();
}

void LatencyMeter::begin() {
  ++attempt_;
  const std::uint64_t run = ++run_;
  phase_ = Phase::Opening;
  captured_.clear();
  streamOffset_.clear();
  needed_ = 0;
  open(run);
}

QCoro::Task<> LatencyMeter::open(std::uint64_t run) {
  const auto life = life_.watch();
  const auto pulse = pulse_;  // kept while the task waits
  // life is tested first: once the meter is destroyed, run_ must not be read. Each wait below is
  // followed by this check, since cancel() or measure() may have run meanwhile.
  const auto current = [this, life, run] { return life.alive() && run == run_; };
  std::optional<std::string> failure;
  try {
    std::string sinkName = outputId_;
    if (sinkName.empty() || sinkName == "default") {
      auto reading = pulse->serverInfoAsync();
      const PulseServerInfo server = co_await std::move(reading);
      sinkName = server.defaultSink;
    }
    if (!current()) co_return;
    std::optional<PulseSinkInfo> sink;
    if (!sinkName.empty()) {
      auto finding = pulse->findSinkAsync(sinkName);
      sink = co_await std::move(finding);
    }
    if (!current()) co_return;
    if (!sink) throw AudioError("output device not found: " + (sinkName.empty() ? "(none)" : sinkName));
    outputRate_ = static_cast<double>(sink->rate);
    player_.setSinkId(sink->name);

    auto checking = microphoneRequestAsync(pulse, inputId_);
    CaptureRequest request = co_await std::move(checking);
    if (!current()) co_return;
    request.timed = true;  // raw: no echo reference
    auto opening = openCaptureAsync(
        pulse, request,
        [this, run](Chunk chunk) {
          if (run == run_) onChunk(std::move(chunk));
        },
        [this, run](const std::string& reason) {
          if (run == run_) fail(reason);
        });
    auto capture = co_await std::move(opening);
    if (!current()) co_return;  // cancelled meanwhile: the capture closes here
    capture_ = std::move(capture);
    phase_ = Phase::Settling;
    // The deadline starts only now, so time spent opening does not count against it; quiet_ starts
    // anew with each chunk.
    deadline_->start(kDeadline);
    quiet_->start(pulse->timeout());
  } catch (const AudioError& e) {
    failure = e.what();
  }
  // A failure before the first wait would otherwise reach onDone inside measure().
  if (failure && current()) failLater(run, *failure);
}

// Queued, so it runs from the event loop. The run is checked again there because a cancel may come
// in between, and Qt discards the call if context_ is destroyed first.
void LatencyMeter::failLater(std::uint64_t run, std::string reason) {
  QMetaObject::invokeMethod(
      context_.get(),
      [this, run, reason = std::move(reason)] {
        if (run == run_) fail(reason);
      },
      Qt::QueuedConnection);
}

QCoro::Task<> LatencyMeter::playProbe(std::uint64_t run) {
  const auto life = life_.watch();
  std::optional<std::string> failure;
  try {
    auto playing = player_.playAsync(renderProbe(probe_, outputRate_), outputRate_, [this, run](PlayEnd end) {
      if (run == run_) onPlayEnded(end);
    });
    co_await std::move(playing);
  } catch (const AudioError& e) {
    failure = e.what();
  }
  if (failure && life.alive() && run == run_) failLater(run, *failure);
}

void LatencyMeter::onChunk(Chunk chunk) {
  if (phase_ == Phase::Idle || phase_ == Phase::Opening) return;
  quiet_->start(pulse_->timeout());
  captured_.insert(captured_.end(), chunk.begin(), chunk.end());
  // Both streams' snapshots are asked for here together, so that the server answers them
  // together (see stream_offset.h); the answers are read at the next chunk.
  const auto captureTiming = capture_->timingSnapshot();
  const auto playTiming = player_.timingSnapshot();
  if (captureTiming && playTiming) streamOffset_.observe(*playTiming, *captureTiming);

  if (phase_ == Phase::Settling && captured_.size() >= kSettleChunks * kChunkLength) {
    phase_ = Phase::Playing;
    playProbe(run_);
  } else if (phase_ == Phase::Tail && captured_.size() >= needed_) {
    conclude();
  }
}

void LatencyMeter::onPlayEnded(PlayEnd end) {
  if (phase_ != Phase::Playing) return;
  if (end != PlayEnd::Finished) {
    fail("the output stopped while the measurement played");
    return;
  }
  const auto offset = streamOffset_.microseconds();
  if (!offset) {
    fail("the sound server gave no timing for the streams");
    return;
  }
  // The probe's trailing silence has played, but its end has yet to come through the input.
  const double probeStart = static_cast<double>(*offset) / 1e6;
  const double lastWindowEnd = probeStart + pulseTimes(probe_).back() + probe_.pulseLength + probe_.maxDelay;
  needed_ = static_cast<std::size_t>(std::max(0.0, std::ceil(lastWindowEnd * kSampleRateHz))) + kChunkLength;
  phase_ = Phase::Tail;
  deadline_->start(std::chrono::seconds(3));
  if (captured_.size() >= needed_) conclude();
}

void LatencyMeter::conclude() {
  // Snapshots that arrived during the tail count too; onPlayEnded saw at least one pair.
  const double probeStart = static_cast<double>(streamOffset_.microseconds().value_or(0)) / 1e6;
  const auto finding = findLatency(probe_, captured_, kSampleRateHz, probeStart);
  // Echoes that came back but disagree: the input lost samples or a stream stalled on a busy
  // machine. Such a run says nothing; another one usually does.
  if (!finding.latency && finding.pulsesFound >= kMinLatencyPulses && attempt_ < kAttempts) {
    stopStreams();
    begin();
    return;
  }
  LatencyOutcome outcome;
  outcome.pulsesSent = finding.delays.size();
  outcome.pulsesCounted = finding.pulsesCounted;
  if (finding.latency) {
    outcome.status = LatencyOutcome::Status::Measured;
    outcome.latencyMs = *finding.latency * 1000.0;
  } else {
    outcome.status = LatencyOutcome::Status::NothingCameBack;
  }
  finish(outcome);
}

void LatencyMeter::fail(std::string reason) {
  LatencyOutcome outcome;
  outcome.status = LatencyOutcome::Status::Failed;
  outcome.error = std::move(reason);
  finish(outcome);
}

void LatencyMeter::finish(const LatencyOutcome& outcome) {
  stopStreams();
  // Moved to a local so that onDone may call measure() again without replacing the function that
  // is running.
  auto onDone = std::move(onDone_);
  onDone_ = nullptr;
  if (onDone) onDone(outcome);
}

void LatencyMeter::cancel() {
  onDone_ = nullptr;
  stopStreams();
}

void LatencyMeter::stopStreams() {
  // Raised before the streams stop, so an end reported during player_.stop() is already stale.
  ++run_;  // callbacks already queued for this measurement are ignored
  phase_ = Phase::Idle;
  deadline_->stop();
  quiet_->stop();
  player_.stop();
  if (capture_) capture_->stop();
  capture_.reset();
}

}  // namespace larkline
