#include "platform/echo_path.h"

#include <algorithm>
#include <chrono>

#include "platform/audio_error.h"

namespace larkline {

namespace {

// As the microphone: pieces of about 20 ms keep the two streams' arrivals close.
constexpr std::chrono::milliseconds kFragment{20};
// The latencies move with every read by up to a fragment; the delay follows only larger
// changes, since each step makes the canceller's filter adapt again.
constexpr std::chrono::microseconds kDelayHysteresis{25000};

}  // namespace

EchoPath::EchoPath(std::shared_ptr<PulseConnection> connection, double micRate, double referenceRate,
                   std::function<void()> onFailed)
    : connection_(std::move(connection)),
      onFailed_(std::move(onFailed)),
      nearResampler_(micRate, kSampleRateHz, EchoCanceller::kBlock),
      farResampler_(referenceRate, kSampleRateHz, EchoCanceller::kBlock),
      block10_(EchoCanceller::kBlock),
      chunk_(kChunkLength) {}

EchoPath::~EchoPath() {
  if (stream_ == nullptr) return;
  auto l = connection_->lock();
  pa_stream_set_read_callback(stream_, nullptr, nullptr);
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
}

void EchoPath::begin(PulseConnection::Lock& lock, const std::string& monitorSource) {
  pa_context* context = connection_->context(lock);
  const pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(farResampler_.inRate()), 1};
  pa_channel_map map;
  pa_channel_map_init_mono(&map);
  stream_ = pa_stream_new(context, "Larkline echo reference", &sampleSpec, &map);
  if (stream_ == nullptr)
    throw AudioError("PulseAudio: cannot create the echo reference: " + connection_->lastError(lock));
  pa_stream_set_state_callback(stream_, &EchoPath::onState, this);
  pa_stream_set_read_callback(stream_, &EchoPath::onRead, this);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(-1);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(
      pa_usec_to_bytes(static_cast<pa_usec_t>(std::chrono::microseconds(kFragment).count()), &sampleSpec));
  const auto flags =
      static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE |
                                     PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
  if (pa_stream_connect_record(stream_, monitorSource.c_str(), &attr, flags) < 0)
    throw AudioError("PulseAudio: cannot open the echo reference: " + connection_->lastError(lock));
  referenceName_ = monitorSource;
}

bool EchoPath::starting() const {
  return stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_CREATING;
}

void EchoPath::confirm(PulseConnection::Lock& lock, bool settled) {
  if (!settled || pa_stream_get_state(stream_) != PA_STREAM_READY) {
    throw AudioError(
        "PulseAudio: the echo reference did not start: " +
        (settled ? connection_->lastError(lock) : std::string("no answer from the sound server")));
  }
}

bool EchoPath::cork(PulseConnection::Lock& lock, bool paused) {
  if (!connection_->waitForOperation(lock, startCork(lock, paused))) return false;
  corked(lock, paused);
  return true;
}

pa_operation* EchoPath::startCork(PulseConnection::Lock&, bool paused) {
  if (stream_ == nullptr || pa_stream_get_state(stream_) != PA_STREAM_READY) return nullptr;
  return pa_stream_cork(stream_, paused ? 1 : 0, nullptr, nullptr);
}

void EchoPath::corked(PulseConnection::Lock&, bool paused) {
  if (!paused) {
    canceller_.reset();
    filled_ = 0;
  }
}

void EchoPath::onRead(pa_stream* s, std::size_t, void* self) {
  auto* me = static_cast<EchoPath*>(self);
  while (pa_stream_readable_size(s) > 0) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) break;
    // A hole carries no sound: the queue pads what it lacks with silence.
    if (data != nullptr) {
      const std::span<const float> block(static_cast<const float*>(data), bytes / sizeof(float));
      me->farResampler_.process(
          block, [me](std::span<const float> tenMs) noexcept { me->canceller_.feedFar(tenMs); });
    }
    pa_stream_drop(s);
  }
}

void EchoPath::onState(pa_stream* s, void* self) {
  auto* me = static_cast<EchoPath*>(self);
  const auto state = pa_stream_get_state(s);
  if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && me->onFailed_) me->onFailed_();
  me->connection_->signal();
}

void EchoPath::updateDelay(pa_stream* mic) noexcept {
  pa_usec_t micLatency = 0;
  pa_usec_t referenceLatency = 0;
  int micNegative = 0;
  int referenceNegative = 0;
  // No timing yet (the first callbacks): keep the last delay.
  if (pa_stream_get_latency(mic, &micLatency, &micNegative) < 0) return;
  if (pa_stream_get_latency(stream_, &referenceLatency, &referenceNegative) < 0) return;
  const auto signedUs = [](pa_usec_t us, int negative) {
    return negative != 0 ? -static_cast<std::int64_t>(us) : static_cast<std::int64_t>(us);
  };
  const std::chrono::microseconds measured(std::max<std::int64_t>(
      0, signedUs(micLatency, micNegative) - signedUs(referenceLatency, referenceNegative)));
  if (std::chrono::abs(measured - canceller_.delay()) > kDelayHysteresis) canceller_.setDelay(measured);
}

}  // namespace larkline
