/*
 * Plays tones through one PulseAudio playback stream that is opened by the first tone and kept for
 * later ones. Starting a tone opens the stream or moves it to the wanted output, then adds a voice
 * to the mixer, then wakes the stream; the write callback pulls the mixed samples on the main loop
 * thread and corks the stream after enough silence. The blocking and the task variants take the
 * same steps, but a task checks after its waits that the object still exists before touching
 * members. The stream pointer and the silence count are shared with the callback, so the UI thread
 * uses the connection's lock around stream calls.
 */
#include "platform/pulse_tone_output.h"

#include <QCoroFuture>
#include <QPromise>
#include <exception>
#include <span>

#include "platform/audio_error.h"
#include "platform/pulse_connection.h"
#include "platform/pulse_stream.h"

namespace larkline {

ToneOutput::ToneOutput(std::shared_ptr<PulseConnection> pulse, ToneOutputOptions options)
    : pulse_(std::move(pulse)), options_(options) {}

// Closing under the lock keeps the main loop out of the callbacks while they are removed, so none
// of them runs later with a dead userdata pointer.
ToneOutput::~ToneOutput() {
  auto l = pulse_->lock();
  closeStream(stream_);
}

bool ToneOutput::isOpen() const { return stream_ != nullptr; }

bool ToneOutput::isResting() const {
  if (stream_ == nullptr) return false;
  auto l = pulse_->lock();
  return pa_stream_is_corked(stream_) == 1;
}

// Fills the requested bytes block by block, since begin_write may grant less than was asked. Needs
// mixer_, which is why both open paths create it before connecting a stream.
void ToneOutput::onWrite(pa_stream* s, std::size_t bytes, void* userdata) {
  auto& self = *static_cast<ToneOutput*>(userdata);
  ToneMixer& mixer = *self.mixer_;
  while (bytes >= sizeof(float)) {
    void* data = nullptr;
    std::size_t n = bytes;
    if (pa_stream_begin_write(s, &data, &n) < 0 || data == nullptr) return;
    // Only whole samples are written: a grant of 10 bytes is cut to 8.
    n -= n % sizeof(float);
    if (n == 0) {
      // A begun write has to be ended by a write or a cancel.
      pa_stream_cancel_write(s);
      return;
    }
    // Silent only when no voice sounded before or after: a start is applied as the block begins
    // and a voice that ends mid-block counts its block as sounding.
    const bool quietBefore = mixer.activeVoices() == 0;
    mixer.render(std::span<float>(static_cast<float*>(data), n / sizeof(float)));
    const bool quiet = quietBefore && mixer.activeVoices() == 0;
    // Counts consecutive silent samples, so a single sounding block starts the count again. With a
    // tlength of 3840 bytes, 960 silent samples (960 * 4 bytes) let the stream rest.
    self.silentSamples_ = quiet ? self.silentSamples_ + n / sizeof(float) : 0;
    pa_stream_write(s, data, n, nullptr, 0, PA_SEEK_RELATIVE);
    bytes -= n;
  }
  // The buffer holds nothing but silence now: rest until the next tone (wake()).
  const pa_buffer_attr* attr = pa_stream_get_buffer_attr(s);
  if (self.options_.restWhenSilent && attr != nullptr &&
      self.silentSamples_ * sizeof(float) >= attr->tlength && pa_stream_is_corked(s) == 0) {
    if (pa_operation* op = pa_stream_cork(s, 1, nullptr, nullptr)) pa_operation_unref(op);
  }
}

// Call after the voice was added to the mixer. The other way round, the callback could find no
// voice, fill the buffer with silence and cork the stream again before the tone arrives.
void ToneOutput::wake() {
  auto l = pulse_->lock();
  if (stream_ == nullptr || pa_stream_is_corked(stream_) != 1) return;
  // Without this the old count would still be above the limit, and the next silent block would
  // cork the stream at once.
  silentSamples_ = 0;
  // The silence still buffered would only delay the tone.
  if (pa_operation* op = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(op);
  if (pa_operation* op = pa_stream_cork(stream_, 0, nullptr, nullptr)) pa_operation_unref(op);
}

void ToneOutput::onState(pa_stream*, void* self) {
  // The UI thread may be waiting for the stream to start.
  static_cast<ToneOutput*>(self)->pulse_->signal();
}

// Needs mixer_ for the rate. Sizes are in bytes of mono float: a latency of 20 ms at 48000 Hz
// gives 960 samples, a tlength of 3840.
PlaybackStreamSetup ToneOutput::streamSetup() {
  PlaybackStreamSetup setup;
  setup.name = "Larkline reference tones";
  setup.sampleSpec = {PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(mixer_->sampleRate()), 1};
  setup.attr.tlength = bytesFor(options_.targetLatency, setup.sampleSpec);
  setup.attr.minreq = bytesFor(options_.refillStep, setup.sampleSpec);
  setup.attr.prebuf = setup.attr.minreq;  // start playing as soon as the first step is written
  setup.flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                               PA_STREAM_INTERPOLATE_TIMING);
  setup.onState = &ToneOutput::onState;
  setup.onWrite = &ToneOutput::onWrite;
  setup.userdata = this;
  return setup;
}

void ToneOutput::open(const std::string& sink) {
  // The stream runs at the default output's rate so the server need not convert; the mixer
  // keeps that rate for the rest of the run, also when the stream is reopened or moved.
  if (!mixer_) {
    const auto info = pulse_->serverInfo();
    const auto defaultSink = info.defaultSink.empty() ? std::nullopt : pulse_->findSink(info.defaultSink);
    const double rate = defaultSink && defaultSink->rate > 0 ? defaultSink->rate : 48000.0;
    mixer_ = std::make_unique<ToneMixer>(rate, options_.voiceCapacity);
  }
  const PlaybackStreamSetup setup = streamSetup();
  auto l = pulse_->lock();
  // The old stream goes first and the pointer is cleared, so a throw below leaves the output
  // closed, not pointing at a released stream.
  closeStream(stream_);
  stream_ = nullptr;
  try {
    stream_ = openPlaybackStream(*pulse_, l, setup, sink);
    routedAway_ = !sink.empty();
  } catch (const AudioError&) {
    if (sink.empty()) throw;
    stream_ = openPlaybackStream(*pulse_, l, setup, std::string());  // the chosen device failed
    routedAway_ = false;
  }
}

// Needs a running stream. routedAway_ tells whether the tones were sent to a chosen output, so the
// usual case, default wanted and default in use, returns without asking the server.
void ToneOutput::route(std::string_view outputDeviceId) {
  const bool toDefault = outputDeviceId == "default" || outputDeviceId.empty();
  if (toDefault && !routedAway_) return;
  std::string target(outputDeviceId);
  // The stream reports a real sink name, so "default" is resolved to one before the two are
  // compared.
  if (toDefault) target = pulse_->serverInfo().defaultSink;
  auto l = pulse_->lock();
  const char* current = pa_stream_get_device_name(stream_);
  if (current != nullptr && target == current) {
    routedAway_ = !toDefault;
    return;
  }
  // A failure is ignored: the tones keep playing where they play.
  if (!pulse_->moveSinkInput(l, pa_stream_get_index(stream_), target)) routedAway_ = !toDefault;
}

ToneVoice ToneOutput::startTone(double midi, std::string_view outputDeviceId, std::optional<double> peak) {
  bool running = false;
  {
    auto l = pulse_->lock();
    running = stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY;
  }
  const bool chosen = !(outputDeviceId == "default" || outputDeviceId.empty());
  if (!running) {
    open(chosen ? std::string(outputDeviceId) : std::string());
  } else {
    route(outputDeviceId);
  }
  const ToneVoice voice = mixer_->startTone(midi, peak);
  wake();
  return voice;
}

QCoro::Task<ToneVoice> ToneOutput::startToneAsync(double midi, std::string outputDeviceId,
                                                  std::optional<double> peak) {
  const auto life = life_.watch();
  if (opening_) {
    // A copy, because openAsync() resets opening_ while this task may still be waiting on it.
    // Afterwards the stream is looked at afresh: if that open failed, this tone tries its own.
    QFuture<void> opened = *opening_;
    co_await opened;  // the tone that started the open reports its failure
    if (!life.alive()) throw AudioError("the tone output was closed");
  }
  bool running = false;
  {
    auto l = pulse_->lock();
    running = stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY;
  }
  const bool chosen = !(outputDeviceId == "default" || outputDeviceId.empty());
  if (!running) {
    auto opening = openAsync(chosen ? outputDeviceId : std::string());
    co_await std::move(opening);
  } else {
    auto routing = routeAsync(outputDeviceId);
    co_await std::move(routing);
  }
  if (!life.alive() || !mixer_) throw AudioError("the tone output was closed");
  const ToneVoice voice = mixer_->startTone(midi, peak);
  wake();
  co_return voice;
}

// Publishes opening_ for the length of the open, so that tones started meanwhile wait for it.
QCoro::Task<> ToneOutput::openAsync(std::string sink) {
  const auto life = life_.watch();
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  opening_ = done->future();
  std::exception_ptr failure;
  try {
    auto opening = openStreamAsync(sink);
    co_await std::move(opening);
  } catch (const AudioError&) {
    failure = std::current_exception();
  }
  // Finished before the failure is rethrown and before the life check, so waiting tones resume
  // however the open ended. The promise is local and usable even when the object is gone; opening_
  // is not.
  done->finish();
  if (!life.alive()) throw AudioError("the tone output was closed");
  opening_.reset();
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> ToneOutput::openStreamAsync(std::string sink) {
  const auto life = life_.watch();
  const auto pulse = pulse_;  // kept while the task waits
  if (!mixer_) {
    auto reading = pulse->serverInfoAsync();
    const PulseServerInfo info = co_await std::move(reading);
    std::optional<PulseSinkInfo> defaultSink;
    if (!info.defaultSink.empty()) {
      auto finding = pulse->findSinkAsync(info.defaultSink);
      defaultSink = co_await std::move(finding);
    }
    if (!life.alive()) co_return;
    const double rate = defaultSink && defaultSink->rate > 0 ? defaultSink->rate : 48000.0;
    // Checked again because another path may have made the mixer during the waits, and replacing
    // it would drop its voices.
    if (!mixer_) mixer_ = std::make_unique<ToneMixer>(rate, options_.voiceCapacity);
  }
  auto connecting = pulse->connectAsync();
  co_await std::move(connecting);
  if (!life.alive()) co_return;
  const PlaybackStreamSetup setup = streamSetup();
  auto starting = startPlaybackStreamAsync(
      *pulse, setup, sink, stream_, [life] { return !life.alive(); },
      [this] {
        // Runs before each try, so the fallback to the default output also starts with no stream
        // held.
        closeStream(stream_);
        stream_ = nullptr;
      });
  const std::optional<std::string> target = co_await std::move(starting);
  if (!life.alive()) co_return;
  if (!target) throw AudioError("the tone output was closed");
  // The target is the output that really started: if the chosen sink failed and the default took
  // over, it is empty and routedAway_ becomes false.
  routedAway_ = !target->empty();
}

QCoro::Task<> ToneOutput::routeAsync(std::string outputDeviceId) {
  const auto life = life_.watch();
  const auto pulse = pulse_;
  const bool toDefault = outputDeviceId == "default" || outputDeviceId.empty();
  if (toDefault && !routedAway_) co_return;
  std::string target = outputDeviceId;
  if (toDefault) {
    auto reading = pulse->serverInfoAsync();
    const PulseServerInfo info = co_await std::move(reading);
    target = info.defaultSink;
  }
  if (!life.alive()) co_return;
  // Only the index is carried across the wait: the lock must not be held while suspended, and the
  // stream could be closed by then.
  std::uint32_t index = PA_INVALID_INDEX;
  {
    auto l = pulse->lock();
    if (stream_ == nullptr) co_return;
    const char* current = pa_stream_get_device_name(stream_);
    if (current != nullptr && target == current) {
      routedAway_ = !toDefault;
      co_return;
    }
    index = pa_stream_get_index(stream_);
  }
  // A failure is ignored: the tones keep playing where they play.
  auto moving = pulse->moveSinkInputAsync(index, target);
  const auto failure = co_await std::move(moving);
  if (life.alive() && !failure) routedAway_ = !toDefault;
}

// Does nothing before the first tone, when there is no mixer yet.
void ToneOutput::releaseTone(const ToneVoice& voice) noexcept {
  if (mixer_) mixer_->releaseTone(voice);
}

std::string ToneOutput::sinkName() const {
  if (stream_ == nullptr) return {};
  auto l = pulse_->lock();
  const char* name = pa_stream_get_device_name(stream_);
  // The name is copied into the result before the lock is released.
  return name != nullptr ? name : "";
}

// All fields are zero when no stream is open or it has no attributes yet.
pa_buffer_attr ToneOutput::bufferAttributes() const {
  if (stream_ == nullptr) return {};
  auto l = pulse_->lock();
  const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream_);
  return attr != nullptr ? *attr : pa_buffer_attr{};
}

std::uint32_t ToneOutput::streamIndex() const {
  if (stream_ == nullptr) return PA_INVALID_INDEX;
  auto l = pulse_->lock();
  return pa_stream_get_index(stream_);
}

}  // namespace larkline
