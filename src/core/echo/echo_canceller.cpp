#include "core/echo/echo_canceller.h"

#include <speex/speex_echo.h>

#include <algorithm>
#include <cmath>

namespace larkline {

namespace {

std::size_t samplesOf(std::chrono::microseconds duration) {
  return static_cast<std::size_t>(std::max<std::int64_t>(0, duration.count()) * EchoCanceller::kRate /
                                  1000000);
}

// speexdsp takes 16-bit samples; anything odd becomes silence or full scale rather than a
// value that would poison the filter.
std::int16_t toPcm(float x) {
  if (!std::isfinite(x)) return 0;
  return static_cast<std::int16_t>(std::lround(std::clamp(x, -1.0f, 32767.0f / 32768.0f) * 32768.0f));
}

}  // namespace

void EchoCanceller::StateDeleter::operator()(SpeexEchoState_* state) const noexcept {
  speex_echo_state_destroy(state);
}

EchoCanceller::EchoCanceller() : EchoCanceller(Settings{}) {}

EchoCanceller::EchoCanceller(const Settings& settings)
    : state_(speex_echo_state_init(static_cast<int>(kBlock),
                                   static_cast<int>(std::max(samplesOf(settings.tail), kBlock)))),
      far_(std::max(samplesOf(settings.capacity), 2 * kBlock)),
      slackSamples_(samplesOf(settings.slack)),
      farPcm_(kBlock),
      nearPcm_(kBlock),
      outPcm_(kBlock) {
  int rate = kRate;
  speex_echo_ctl(state_.get(), SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
}

EchoCanceller::~EchoCanceller() = default;

void EchoCanceller::feedFar(std::span<const float> samples) noexcept {
  // Only the newest capacity's worth can be kept.
  if (samples.size() > far_.size()) {
    droppedFar_ += samples.size() - far_.size();
    samples = samples.last(far_.size());
  }
  if (queued_ + samples.size() > far_.size()) dropOldest(queued_ + samples.size() - far_.size());
  std::size_t tail = (head_ + queued_) % far_.size();
  for (const float x : samples) {
    far_[tail] = std::isfinite(x) ? x : 0.0f;
    tail = tail + 1 == far_.size() ? 0 : tail + 1;
  }
  queued_ += samples.size();
}

void EchoCanceller::process(std::span<float> block) noexcept {
  if (block.size() != kBlock) return;
  // A queue running ahead of the wanted delay by more than the jitter is cut back to it, so
  // the echo stays within the filter's tail.
  const std::size_t wanted = delaySamples_ + kBlock;
  if (queued_ > wanted + slackSamples_) dropOldest(queued_ - wanted);

  const std::size_t available = std::min(queued_, kBlock);
  const std::size_t missing = kBlock - available;
  std::fill_n(farPcm_.begin(), missing, std::int16_t{0});
  paddedFar_ += missing;
  for (std::size_t i = 0; i < available; ++i) farPcm_[missing + i] = toPcm(far_[(head_ + i) % far_.size()]);
  head_ = (head_ + available) % far_.size();
  queued_ -= available;

  std::transform(block.begin(), block.end(), nearPcm_.begin(), toPcm);
  speex_echo_cancellation(state_.get(), nearPcm_.data(), farPcm_.data(), outPcm_.data());
  std::transform(outPcm_.begin(), outPcm_.end(), block.begin(),
                 [](std::int16_t x) { return static_cast<float>(x) / 32768.0f; });
}

void EchoCanceller::setDelay(std::chrono::microseconds delay) noexcept {
  delaySamples_ = std::min(samplesOf(delay), far_.size() - kBlock);
}

std::chrono::microseconds EchoCanceller::delay() const noexcept {
  return std::chrono::microseconds(static_cast<std::int64_t>(delaySamples_) * 1000000 / kRate);
}

void EchoCanceller::reset() noexcept {
  speex_echo_state_reset(state_.get());
  head_ = 0;
  queued_ = 0;
}

void EchoCanceller::dropOldest(std::size_t count) noexcept {
  count = std::min(count, queued_);
  head_ = (head_ + count) % far_.size();
  queued_ -= count;
  droppedFar_ += count;
}

}  // namespace larkline
