#include "platform/pulse_capture.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cmath>
#include <span>

#include "control/wake/ui_wake.h"
#include "core/audio/chunk_queue.h"
#include "core/audio/resampler.h"
#include "core/audio/system_audio_messages.h"
#include "core/echo/echo_canceller.h"
#include "platform/audio_error.h"
#include "platform/echo_path.h"
#include "platform/pulse_connection.h"
#include "platform/pulse_stream.h"

namespace larkline {

namespace {

// 64 chunks are 8 s of input: the UI thread would have to stall that long before one is lost.
constexpr std::size_t kChunkQueueCapacity = 64;
// Data arrives from the server in pieces of about this length; short enough that a chunk is
// passed on within a few milliseconds of completing, long enough to keep wake-ups rare.
constexpr std::chrono::milliseconds kFragment{20};

struct PropListDeleter {
  void operator()(pa_proplist* p) const { pa_proplist_free(p); }
};

}  // namespace

// The stream and everything the audio thread touches.
class CaptureStream {
 public:
  // referenceRate > 0: the microphone is cleaned of what the output plays (echoReference).
  CaptureStream(std::shared_ptr<PulseConnection> connection, double rate, std::function<void()> onWake,
                double referenceRate = 0.0)
      : connection_(std::move(connection)),
        resampler_(rate),
        chunksToUi_(kChunkQueueCapacity, kChunkLength),
        wake_(std::move(onWake)) {
    if (referenceRate > 0.0) {
      echo_ = std::make_unique<EchoPath>(
          connection_, rate, referenceRate,
          [this] {
            referenceLost_.store(true, std::memory_order_relaxed);
            ended_.store(true, std::memory_order_release);
            wake_.notify();
          },
          // Cleaned chunks may come from the reference's callback too (after waiting for it).
          [this](std::span<const float> chunk) {
            if (chunksToUi_.tryPush(chunk)) {
              wake_.notify();
            } else {
              dropped_.fetch_add(1, std::memory_order_relaxed);
            }
          });
    }
  }

  ~CaptureStream() {
    if (stream_ == nullptr) return;
    auto l = connection_->lock();
    closeStream(stream_);
  }
  CaptureStream(const CaptureStream&) = delete;
  CaptureStream& operator=(const CaptureStream&) = delete;

  // UI thread: creates the streams and waits until they run. Throws AudioError.
  void connect(const CaptureRequest& request) {
    auto l = connection_->lock();
    connection_->ensureConnected(l);
    // The reference runs first, so its samples are waiting when the microphone's echo comes.
    if (echo_) {
      echo_->begin(l, request.echoReference);
      echo_->confirm(l, connection_->waitFor(l, [this] { return !echo_->starting(); }));
    }
    begin(l, request);
    confirm(l, connection_->waitFor(l, [this] { return !starting(); }));
  }
  // The same as a task: the UI thread goes on while the server answers.
  QCoro::Task<> connectAsync(CaptureRequest request) {
    co_await connection_->connectAsync();
    if (echo_) {
      {
        auto l = connection_->lock();
        echo_->begin(l, request.echoReference);
      }
      auto started = connection_->settle([this] { return !echo_->starting(); });
      const bool settled = co_await std::move(started);
      auto l = connection_->lock();
      echo_->confirm(l, settled);
    }
    {
      auto l = connection_->lock();
      begin(l, request);
    }
    auto started = connection_->settle([this] { return !starting(); });
    const bool settled = co_await std::move(started);
    auto l = connection_->lock();
    confirm(l, settled);
  }

  // UI thread, lock held, connected: creates the record stream; it runs once starting() is
  // false and confirm() passes.
  void begin(PulseConnection::Lock& l, const CaptureRequest& request) {
    std::unique_ptr<pa_proplist, PropListDeleter> props(pa_proplist_new());
    pa_proplist_sets(props.get(), PA_PROP_MEDIA_NAME, "Larkline input");
    // The mono mix is the average of the channels. PulseAudio mixes so; PipeWire otherwise adds
    // the channels at -3 dB each, which reads a stereo source 3 dB louder than it is.
    pa_proplist_sets(props.get(), "channelmix.normalize", "true");
    const bool named = !request.sourceName.empty();
    // The canceller pairs by both streams' capture times, which need timing updates. A timed
    // stream takes the server's snapshots as they are: interpolating between them drifts by
    // milliseconds.
    const auto timing = echo_ || request.timed ? PA_STREAM_AUTO_TIMING_UPDATE : 0;
    RecordStreamSetup setup;
    setup.rate = resampler_.inRate();
    setup.fragment = kFragment;
    setup.flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | (named ? PA_STREAM_DONT_MOVE : 0) | timing);
    setup.properties = props.get();
    setup.onState = &CaptureStream::onState;
    setup.onRead = &CaptureStream::onRead;
    setup.userdata = this;
    stream_ = beginRecordStream(*connection_, l, setup, request.sourceName);
    sourceName_ = request.sourceName;
  }
  // With the lock held.
  bool starting() const { return streamStarting(stream_); }
  // settled: the wait for the start ended before its timeout. Throws AudioError with the cause.
  void confirm(PulseConnection::Lock& l, bool settled) {
    confirmStream(*connection_, l, stream_, settled, "the input");
    const char* device = pa_stream_get_device_name(stream_);
    deviceName_ = device != nullptr ? device : sourceName_;
    index_ = pa_stream_get_index(stream_);
  }

  // UI thread.
  bool cork(bool paused) {
    auto l = connection_->lock();
    if (stream_ == nullptr || pa_stream_get_state(stream_) != PA_STREAM_READY) return false;
    // The canceller pauses and resumes with its microphone.
    if (echo_ && !echo_->cork(l, paused)) return false;
    return connection_->waitForOperation(l, pa_stream_cork(stream_, paused ? 1 : 0, nullptr, nullptr));
  }
  // The same as a task.
  // The same as a task. The capture may be stopped, and this stream destroyed, while it waits.
  QCoro::Task<bool> corkAsync(bool paused) {
    const auto life = life_.watch();
    const auto connection = connection_;
    pa_operation* echoOp = nullptr;
    {
      auto l = connection->lock();
      if (stream_ == nullptr || pa_stream_get_state(stream_) != PA_STREAM_READY) co_return false;
      if (echo_) {
        echoOp = echo_->startCork(l, paused);
        if (echoOp == nullptr) co_return false;
      }
    }
    if (echoOp != nullptr) {
      const bool echoCorked = co_await connection->settleOperation(echoOp);
      if (!echoCorked || !life.alive()) co_return false;
      auto l = connection->lock();
      echo_->corked(l, paused);
    }
    pa_operation* op = nullptr;
    {
      auto l = connection->lock();
      if (stream_ == nullptr || pa_stream_get_state(stream_) != PA_STREAM_READY) co_return false;
      op = pa_stream_cork(stream_, paused ? 1 : 0, nullptr, nullptr);
    }
    const bool corked = co_await connection->settleOperation(op);
    co_return corked&& life.alive();
  }
  std::string lastError() {
    auto l = connection_->lock();
    return connection_->lastError(l);
  }
  // Why the stream ended by itself: the server went away, or else the source did.
  std::string endReason() {
    auto l = connection_->lock();
    if (!connection_->alive(l)) return "lost the sound server: " + connection_->lastError(l);
    if (referenceLost_.load(std::memory_order_relaxed)) {
      return "input ended: the output device that echo cancellation listens to went away";
    }
    return "the input device went away";
  }

  // UI thread: the latest snapshot of when the stream's first sample was captured.
  std::optional<TimingSnapshot> timingSnapshot() {
    auto l = connection_->lock();
    if (stream_ == nullptr || pa_stream_get_state(stream_) != PA_STREAM_READY) return std::nullopt;
    const auto snapshot = timingSnapshotOf(stream_);
    // A fresh snapshot for the next call: the automatic ones come about once a second.
    if (pa_operation* op = pa_stream_update_timing_info(stream_, nullptr, nullptr)) pa_operation_unref(op);
    return snapshot;
  }

  ChunkQueue& chunksToUi() { return chunksToUi_; }
  void wakeUi() noexcept { wake_.notify(); }
  bool takeEnded() { return ended_.exchange(false, std::memory_order_acquire); }
  double rate() const { return resampler_.inRate(); }
  bool cancelsEcho() const { return echo_ != nullptr; }
  const std::string& deviceName() const { return deviceName_; }
  std::uint32_t index() const { return index_; }
  std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  // Audio thread, main loop lock held.
  static void onRead(pa_stream* s, std::size_t, void* self) {
    auto* me = static_cast<CaptureStream*>(self);
    bool completed = false;
    const auto push = [me, &completed](std::span<const float> chunk) noexcept {
      if (me->chunksToUi_.tryPush(chunk)) {
        completed = true;
      } else {
        me->dropped_.fetch_add(1, std::memory_order_relaxed);
      }
    };
    // A hole carries no input: skipped, so no output time passes for it.
    readBlocks(s, [&](std::span<const float> block) noexcept {
      if (me->echo_) {
        me->echo_->processNear(s, block);
      } else {
        me->resampler_.process(block, push);
      }
    });
    if (completed) me->wake_.notify();
  }

  static void onState(pa_stream* s, void* self) {
    auto* me = static_cast<CaptureStream*>(self);
    const auto state = pa_stream_get_state(s);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
      me->ended_.store(true, std::memory_order_release);
      me->wake_.notify();
    }
    me->connection_->signal();
  }

  std::shared_ptr<PulseConnection> connection_;
  pa_stream* stream_ = nullptr;
  Resampler resampler_;
  ChunkQueue chunksToUi_;
  UiWake wake_;
  std::unique_ptr<EchoPath> echo_;  // destroyed after the microphone's stream is disconnected
  std::atomic<bool> ended_{false};
  std::atomic<bool> referenceLost_{false};  // the echo reference's stream ended
  std::atomic<std::uint64_t> dropped_{0};
  LifeToken life_;          // ends with the stream: a cork still waiting must not touch it afterwards
  std::string sourceName_;  // as requested; empty: the default
  std::string deviceName_;
  std::uint32_t index_ = PA_INVALID_INDEX;
};

Capture::Capture(Key) {}
Capture::~Capture() { stop(); }

void Capture::stop() noexcept {
  life_.end();
  stream_.reset();  // disconnects under the lock: no callback runs afterwards
}

void Capture::suspend() {
  if (!stream_) throw AudioError("the input is stopped");
  if (suspended_) return;
  if (!stream_->cork(true)) throw AudioError("PulseAudio: " + stream_->lastError());
  suspended_ = true;
}

void Capture::resume() {
  if (!stream_) throw AudioError("the input is stopped");
  if (!suspended_) return;
  if (!stream_->cork(false)) throw AudioError("PulseAudio: " + stream_->lastError());
  suspended_ = false;
}

QCoro::Task<> Capture::suspendAsync() { return corkAsync(true); }
QCoro::Task<> Capture::resumeAsync() { return corkAsync(false); }

QCoro::Task<> Capture::corkAsync(bool paused) {
  if (!stream_) throw AudioError("the input is stopped");
  if (suspended_ == paused) co_return;
  const auto life = life_.watch();  // the capture may be stopped while the server answers
  const bool done = co_await stream_->corkAsync(paused);
  if (!life.alive() || !stream_) throw AudioError("the input is stopped");
  if (!done) throw AudioError("PulseAudio: " + stream_->lastError());
  suspended_ = paused;
}

double Capture::inputRate() const { return stream_ ? stream_->rate() : 0.0; }
double Capture::addedDelaySeconds() const {
  return stream_ && stream_->cancelsEcho() ? EchoCanceller::kAddedDelaySeconds : 0.0;
}
std::uint32_t Capture::streamIndex() const { return stream_ ? stream_->index() : PA_INVALID_INDEX; }
std::optional<TimingSnapshot> Capture::timingSnapshot() const {
  auto snapshot = stream_ ? stream_->timingSnapshot() : std::nullopt;
  if (!snapshot) return std::nullopt;
  // The resampler's first output is the input at position -1 (see resampler.h).
  snapshot->firstSample -= static_cast<std::int64_t>(std::llround(1e6 / stream_->rate()));
  return snapshot;
}
std::uint64_t Capture::droppedChunks() const { return stream_ ? stream_->dropped() : 0; }

void Capture::deliver() {
  if (!opened_) return;
  const auto life = life_.watch();  // onChunk may stop or destroy this capture
  const auto onChunk = onChunk_;
  Chunk chunk;
  while (life.alive() && stream_ && stream_->chunksToUi().tryPop(chunk)) {
    onChunk(std::move(chunk));
    chunk = Chunk();
  }
  if (!life.alive() || !stream_ || !stream_->takeEnded()) return;
  const std::string reason = stream_->endReason();
  const auto onEnded = onEnded_;
  stop();
  if (onEnded) onEnded(reason);
}

std::unique_ptr<Capture> Capture::make(const std::shared_ptr<PulseConnection>& connection, double rate,
                                       double referenceRate, ChunkCallback onChunk,
                                       CaptureEndCallback onEnded) {
  auto capture = std::make_unique<Capture>(Capture::Key{});
  capture->connection_ = connection;
  capture->onChunk_ = std::move(onChunk);
  capture->onEnded_ = std::move(onEnded);
  Capture* raw = capture.get();
  capture->stream_ = orAudioError([&] {
    return std::make_unique<CaptureStream>(
        connection, rate, [raw] { raw->deliver(); }, referenceRate);
  });
  return capture;
}

std::unique_ptr<Capture> openCapture(const std::shared_ptr<PulseConnection>& connection,
                                     const CaptureRequest& request, ChunkCallback onChunk,
                                     CaptureEndCallback onEnded) {
  std::string sourceName = request.sourceName;
  if (sourceName.empty()) sourceName = connection->serverInfo().defaultSource;
  if (sourceName.empty()) throw AudioError("no input device");
  const auto source = connection->findSource(sourceName);
  if (!source) throw AudioError("input device not found: " + sourceName);
  double referenceRate = 0.0;
  if (!request.echoReference.empty()) {
    const auto reference = connection->findSource(request.echoReference);
    if (!reference) throw AudioError("echo reference not found: " + request.echoReference);
    referenceRate = static_cast<double>(reference->rate);
  }
  auto capture = Capture::make(connection, static_cast<double>(source->rate), referenceRate,
                               std::move(onChunk), std::move(onEnded));
  capture->stream_->connect(request);
  capture->sourceName_ = capture->stream_->deviceName();
  capture->opened_ = true;
  capture->stream_->wakeUi();  // what arrived or ended while it opened
  return capture;
}

QCoro::Task<std::unique_ptr<Capture>> openCaptureAsync(std::shared_ptr<PulseConnection> connection,
                                                       CaptureRequest request, ChunkCallback onChunk,
                                                       CaptureEndCallback onEnded) {
  std::string sourceName = request.sourceName;
  if (sourceName.empty()) {
    const PulseServerInfo server = co_await connection->serverInfoAsync();
    sourceName = server.defaultSource;
  }
  if (sourceName.empty()) throw AudioError("no input device");
  auto finding = connection->findSourceAsync(sourceName);
  const auto source = co_await std::move(finding);
  if (!source) throw AudioError("input device not found: " + sourceName);
  double referenceRate = 0.0;
  if (!request.echoReference.empty()) {
    auto findingReference = connection->findSourceAsync(request.echoReference);
    const auto reference = co_await std::move(findingReference);
    if (!reference) throw AudioError("echo reference not found: " + request.echoReference);
    referenceRate = static_cast<double>(reference->rate);
  }
  auto capture = Capture::make(connection, static_cast<double>(source->rate), referenceRate,
                               std::move(onChunk), std::move(onEnded));
  auto connecting = capture->stream_->connectAsync(request);
  co_await std::move(connecting);
  capture->sourceName_ = capture->stream_->deviceName();
  capture->opened_ = true;
  capture->stream_->wakeUi();  // what arrived or ended while it opened
  co_return capture;
}

namespace {

// Which source the microphone request names: the default input must be a microphone, a named
// one must exist and must not be what an output plays.
std::string microphoneSource(bool useDefault, const std::string& name,
                             const std::optional<PulseSourceInfo>& source) {
  if (useDefault && (!source || source->isMonitor)) {
    throw NoMicrophoneError(source ? "no microphone: the default input is what an output plays (" + name + ")"
                                   : std::string("no microphone: the sound server has no input"));
  }
  if (useDefault) return {};
  if (!source) throw AudioError("input device not found: " + name);
  if (source->isMonitor) throw NoMicrophoneError("no microphone: " + name + " is what an output plays");
  return name;
}

std::string monitorOf(const std::string& sinkName, const std::optional<PulseSinkInfo>& sink) {
  // Cancelling against nothing would pass the echo on unnoticed: better to say so.
  if (!sink) throw AudioError("echo cancellation: output device not found: " + sinkName);
  if (sink->monitorSource.empty())
    throw AudioError("echo cancellation: the output device has no monitor: " + sinkName);
  return sink->monitorSource;
}

}  // namespace

std::string echoReferenceOf(PulseConnection& connection, std::string_view outputDeviceId) {
  const std::string sinkName = outputDeviceId.empty() || outputDeviceId == "default"
                                   ? connection.serverInfo().defaultSink
                                   : std::string(outputDeviceId);
  return monitorOf(sinkName, sinkName.empty() ? std::nullopt : connection.findSink(sinkName));
}

std::unique_ptr<Capture> openMicrophone(const std::shared_ptr<PulseConnection>& connection,
                                        ChunkCallback onChunk, std::string_view deviceId,
                                        bool echoCancellation, CaptureEndCallback onEnded,
                                        std::string_view outputDeviceId) {
  CaptureRequest request = microphoneRequest(*connection, deviceId);
  if (echoCancellation) request.echoReference = echoReferenceOf(*connection, outputDeviceId);
  return openCapture(connection, request, std::move(onChunk), std::move(onEnded));
}

CaptureRequest microphoneRequest(PulseConnection& connection, std::string_view deviceId) {
  const bool useDefault = deviceId.empty() || deviceId == "default";
  // Without a microphone the server's default source is an output's monitor; capturing it would
  // present what the computer plays as the singer.
  const std::string name = useDefault ? connection.serverInfo().defaultSource : std::string(deviceId);
  const auto source = name.empty() ? std::nullopt : connection.findSource(name);
  CaptureRequest request;
  request.sourceName = microphoneSource(useDefault, name, source);
  return request;
}

QCoro::Task<std::string> echoReferenceOfAsync(std::shared_ptr<PulseConnection> connection,
                                              std::string outputDeviceId) {
  // No co_await inside a conditional expression: GCC 12 destroys its temporaries twice.
  std::string sinkName = outputDeviceId;
  if (sinkName.empty() || sinkName == "default") {
    const PulseServerInfo server = co_await connection->serverInfoAsync();
    sinkName = server.defaultSink;
  }
  std::optional<PulseSinkInfo> sink;
  if (!sinkName.empty()) {
    auto finding = connection->findSinkAsync(sinkName);
    sink = co_await std::move(finding);
  }
  co_return monitorOf(sinkName, sink);
}

QCoro::Task<CaptureRequest> microphoneRequestAsync(std::shared_ptr<PulseConnection> connection,
                                                   std::string deviceId) {
  const bool useDefault = deviceId.empty() || deviceId == "default";
  std::string name = deviceId;
  if (useDefault) {
    const PulseServerInfo server = co_await connection->serverInfoAsync();
    name = server.defaultSource;
  }
  std::optional<PulseSourceInfo> source;
  if (!name.empty()) {
    auto finding = connection->findSourceAsync(name);
    source = co_await std::move(finding);
  }
  CaptureRequest request;
  request.sourceName = microphoneSource(useDefault, name, source);
  co_return request;
}

QCoro::Task<std::unique_ptr<Capture>> openMicrophoneAsync(std::shared_ptr<PulseConnection> connection,
                                                          ChunkCallback onChunk, std::string deviceId,
                                                          bool echoCancellation, CaptureEndCallback onEnded,
                                                          std::string outputDeviceId) {
  auto checking = microphoneRequestAsync(connection, std::move(deviceId));
  CaptureRequest request = co_await std::move(checking);
  if (echoCancellation) {
    auto finding = echoReferenceOfAsync(connection, outputDeviceId);
    request.echoReference = co_await std::move(finding);
  }
  auto opening = openCaptureAsync(std::move(connection), request, std::move(onChunk), std::move(onEnded));
  auto capture = co_await std::move(opening);
  co_return capture;
}

QCoro::Task<std::unique_ptr<Capture>> openSystemAudioAsync(std::shared_ptr<PulseConnection> connection,
                                                           ChunkCallback onChunk, Language language,
                                                           CaptureEndCallback onEnded) {
  const PulseServerInfo server = co_await connection->serverInfoAsync();
  const std::string defaultSink = server.defaultSink;
  std::optional<PulseSinkInfo> sink;
  if (!defaultSink.empty()) {
    auto finding = connection->findSinkAsync(defaultSink);
    sink = co_await std::move(finding);
  }
  if (!sink || sink->monitorSource.empty()) throw AudioError(systemAudioUnsupportedMessage(language));
  std::unique_ptr<Capture> capture;
  bool failed = false;
  try {
    auto opening = openCaptureAsync(std::move(connection), CaptureRequest{sink->monitorSource, {}},
                                    std::move(onChunk), std::move(onEnded));
    capture = co_await std::move(opening);
  } catch (const AudioError&) {
    failed = true;
  }
  if (failed) throw AudioError(systemAudioNoTrackMessage(language));
  co_return capture;
}

std::unique_ptr<Capture> openSystemAudio(const std::shared_ptr<PulseConnection>& connection,
                                         ChunkCallback onChunk, Language language,
                                         CaptureEndCallback onEnded) {
  const std::string defaultSink = connection->serverInfo().defaultSink;
  const auto sink = defaultSink.empty() ? std::nullopt : connection->findSink(defaultSink);
  if (!sink || sink->monitorSource.empty()) throw AudioError(systemAudioUnsupportedMessage(language));
  try {
    return openCapture(connection, CaptureRequest{sink->monitorSource, {}}, std::move(onChunk),
                       std::move(onEnded));
  } catch (const AudioError&) {
    throw AudioError(systemAudioNoTrackMessage(language));
  }
}

}  // namespace larkline
