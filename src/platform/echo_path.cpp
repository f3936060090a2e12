#include "platform/echo_path.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/audio_error.h"
#include "platform/pulse_stream.h"

namespace larkline {

namespace {

// As the microphone: pieces of about 20 ms keep the two streams' arrivals close.
constexpr std::chrono::milliseconds kFragment{20};
std::int64_t steadyNowUs() noexcept {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

EchoPath::EchoPath(std::shared_ptr<PulseConnection> connection, double micRate, double referenceRate,
                   std::function<void()> onFailed, std::function<void(std::span<const float>)> onChunk)
    : connection_(std::move(connection)),
      onFailed_(std::move(onFailed)),
      onChunk_(std::move(onChunk)),
      nearResampler_(micRate, kSampleRateHz, EchoCanceller::kBlock),
      farResampler_(referenceRate, kSampleRateHz, EchoCanceller::kBlock),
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
  // The timing snapshots as they are (as the microphone's): interpolation drifts by milliseconds.
  setup.flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE |
                                               PA_STREAM_AUTO_TIMING_UPDATE);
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
    nearBase_ = nearOut_;
    farBase_ = farOut_;
    filled_ = 0;
  }
}

void EchoPath::onRead(pa_stream*, std::size_t, void* self) {
  auto* me = static_cast<EchoPath*>(self);
  me->pullReference();
  // Near blocks that waited for these samples go on now.
  me->canceller_.drain(steadyNowUs(), [me](std::span<const float> cleaned) noexcept { me->handOn(cleaned); });
}

void EchoPath::pullReference() noexcept {
  if (stream_ == nullptr || pa_stream_get_state(stream_) != PA_STREAM_READY) return;
  // A hole carries no sound; the far samples it lacks are silence to the canceller.
  readBlocks(stream_, [this](std::span<const float> block) noexcept {
    farResampler_.process(block, [this](std::span<const float> tenMs) noexcept {
      canceller_.feedFar(tenMs);
      farOut_ += static_cast<std::int64_t>(tenMs.size());
    });
  });
}

void EchoPath::processNear(pa_stream* mic, std::span<const float> block) noexcept {
  // What the reference has delivered goes first, whichever stream the main loop served first.
  pullReference();
  updateTiming(mic);
  const std::int64_t now = steadyNowUs();
  nearResampler_.process(block, [this, now](std::span<const float> tenMs) noexcept {
    nearOut_ += static_cast<std::int64_t>(tenMs.size());
    canceller_.feedNear(tenMs, now, [this](std::span<const float> cleaned) noexcept { handOn(cleaned); });
  });
}

void EchoPath::handOn(std::span<const float> cleaned) noexcept {
  // A chunk is not a whole number of blocks: a block may end one chunk and start the next.
  std::size_t done = 0;
  while (done < cleaned.size()) {
    const std::size_t n = std::min(cleaned.size() - done, chunk_.size() - filled_);
    std::copy_n(cleaned.begin() + static_cast<std::ptrdiff_t>(done), n,
                chunk_.begin() + static_cast<std::ptrdiff_t>(filled_));
    done += n;
    filled_ += n;
    if (filled_ == chunk_.size()) {
      onChunk_(std::span<const float>(chunk_));
      filled_ = 0;
    }
  }
}

void EchoPath::onState(pa_stream* s, void* self) {
  auto* me = static_cast<EchoPath*>(self);
  const auto state = pa_stream_get_state(s);
  if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && me->onFailed_) me->onFailed_();
  me->connection_->signal();
}

void EchoPath::updateTiming(pa_stream* mic) noexcept {
  // When each stream's first sample was captured (no timing yet: nothing to tell), and from
  // that when the canceller's sample 0 of each was. The resamplers' output k is their input at
  // position k * ratio - 1.
  const auto micFirst = firstSampleTimeOf(mic);
  const auto referenceFirst = firstSampleTimeOf(stream_);
  if (!micFirst || !referenceFirst) return;
  const auto startUs = [](std::int64_t first, double rate, std::int64_t base) {
    return first - static_cast<std::int64_t>(std::llround(1e6 / rate)) +
           base * 1000000 / EchoCanceller::kRate;
  };
  canceller_.observeTiming(startUs(*micFirst, nearResampler_.inRate(), nearBase_),
                           startUs(*referenceFirst, farResampler_.inRate(), farBase_));
}

}  // namespace larkline
