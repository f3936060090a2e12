#include "platform/pulse_tone_output.h"

#include <span>

#include "platform/audio_error.h"
#include "platform/pulse_connection.h"
#include "platform/pulse_stream.h"

namespace larkline {

ToneOutput::ToneOutput(std::shared_ptr<PulseConnection> pulse, ToneOutputOptions options)
    : pulse_(std::move(pulse)), options_(options) {}

ToneOutput::~ToneOutput() {
  auto l = pulse_->lock();
  closeStream(stream_);
}

bool ToneOutput::isOpen() const { return stream_ != nullptr; }

void ToneOutput::onWrite(pa_stream* s, std::size_t bytes, void* self) {
  auto& mixer = *static_cast<ToneOutput*>(self)->mixer_;
  while (bytes >= sizeof(float)) {
    void* data = nullptr;
    std::size_t n = bytes;
    if (pa_stream_begin_write(s, &data, &n) < 0 || data == nullptr) return;
    n -= n % sizeof(float);
    if (n == 0) {
      pa_stream_cancel_write(s);
      return;
    }
    mixer.render(std::span<float>(static_cast<float*>(data), n / sizeof(float)));
    pa_stream_write(s, data, n, nullptr, 0, PA_SEEK_RELATIVE);
    bytes -= n;
  }
}

void ToneOutput::onState(pa_stream*, void* self) {
  // The UI thread may be waiting for the stream to start.
  static_cast<ToneOutput*>(self)->pulse_->signal();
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
  auto l = pulse_->lock();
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

void ToneOutput::route(std::string_view outputDeviceId) {
  const bool toDefault = outputDeviceId == "default" || outputDeviceId.empty();
  if (toDefault && !routedAway_) return;
  std::string target(outputDeviceId);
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
  return mixer_->startTone(midi, peak);
}

void ToneOutput::releaseTone(const ToneVoice& voice) noexcept {
  if (mixer_) mixer_->releaseTone(voice);
}

std::string ToneOutput::sinkName() const {
  if (stream_ == nullptr) return {};
  auto l = pulse_->lock();
  const char* name = pa_stream_get_device_name(stream_);
  return name != nullptr ? name : "";
}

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
