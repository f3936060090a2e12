#include "platform/echo_path.h"

#include <algorithm>
#include <chrono>

#include "platform/audio_error.h"
#include "platform/pulse_stream.h"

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
  closeStream(stream_);
}

void EchoPath::begin(PulseConnection::Lock& lock, const std::string& monitorSource) {
  RecordStreamSetup setup;
  setup.name = "Larkline echo reference";
  setup.what = "the echo reference";
  setup.rate = farResampler_.inRate();
  setup.fragment = kFragment;
  setup.flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE |
                                               PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
  setup.onState = &EchoPath::onState;
  setup.onRead = &EchoPath::onRead;
  setup.userdata = this;
  stream_ = beginRecordStream(*connection_, lock, setup, monitorSource);
  referenceName_ = monitorSource;
}

bool EchoPath::starting() const { return streamStarting(stream_); }

void EchoPath::confirm(PulseConnection::Lock& lock, bool settled) {
  confirmStream(*connection_, lock, stream_, settled, "the echo reference");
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
  // A hole carries no sound: the queue pads what it lacks with silence.
  readBlocks(s, [me](std::span<const float> block) noexcept {
    me->farResampler_.process(block,
                              [me](std::span<const float> tenMs) noexcept { me->canceller_.feedFar(tenMs); });
  });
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
