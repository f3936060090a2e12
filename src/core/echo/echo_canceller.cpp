/*
 * Pairs microphone blocks with reference samples and runs each pair through the speexdsp filter,
 * the gate and the suppressor. Both signals sit in rings and are matched by running sample
 * indices: observeTiming sets the offset between the two counts, feedFar and hold fill the rings,
 * and cleanOldest takes off one block and processes it. nearFed_ also serves as the clock for
 * settling and reseeking, so those periods are counted in microphone samples, not wall time.
 */
#include "core/echo/echo_canceller.h"

#include <speex/speex_echo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace larkline {

namespace {

static_assert(ResidualEchoSuppressor::kBlock == EchoCanceller::kBlock,
              "the suppressor works on the canceller's blocks");

// Rounds toward zero: 200 ms is 200000 µs, and 200000 * 16000 / 1000000 = 3200 samples.
std::int64_t samplesOf(std::chrono::microseconds duration) {
  return duration.count() * EchoCanceller::kRate / 1000000;
}

// speexdsp takes 16-bit samples; anything odd becomes silence or full scale rather than a
// value that would poison the filter.
std::int16_t toPcm(float x) {
  // Tested before the clamp, which would let a NaN through. Infinities become silence as well.
  if (!std::isfinite(x)) return 0;
  // The upper bound keeps 1.0 from becoming 32768, which 16 bits cannot hold: 1.0 gives 32767 and
  // -1.0 gives -32768.
  return static_cast<std::int16_t>(std::lround(std::clamp(x, -1.0f, 32767.0f / 32768.0f) * 32768.0f));
}

}  // namespace

void EchoCanceller::StateDeleter::operator()(SpeexEchoState_* state) const noexcept {
  speex_echo_state_destroy(state);
}

EchoCanceller::EchoCanceller() : EchoCanceller(Settings{}) {}

// The near ring is sized from far_, so far_ must stay declared ahead of held_ and heldSince_. The
// default capacity gives 16000 far samples and 100 near blocks; the floor of two blocks keeps both
// rings usable with a tiny capacity.
EchoCanceller::EchoCanceller(const Settings& settings)
    : state_(speex_echo_state_init(static_cast<int>(kBlock),
                                   static_cast<int>(std::max<std::int64_t>(
                                       samplesOf(settings.tail), static_cast<std::int64_t>(kBlock))))),
      gate_(settings.gate),
      suppressor_(settings.suppressor),
      leadSamples_(std::max<std::int64_t>(0, samplesOf(settings.lead))),
      maxWaitUs_(std::chrono::microseconds(settings.maxWait).count()),
      reseekSamples_(std::max<std::int64_t>(1, samplesOf(settings.reseekAfter))),
      settleSamples_(samplesOf(settings.settle)),
      far_(static_cast<std::size_t>(std::max<std::int64_t>(samplesOf(settings.capacity), 2 * kBlock))),
      held_((far_.size() / kBlock) * kBlock),
      heldSince_(far_.size() / kBlock),
      farBlock_(kBlock),
      filteredBlock_(kBlock),
      outBlock_(kBlock),
      farPcm_(kBlock),
      nearPcm_(kBlock),
      outPcm_(kBlock) {
  int rate = kRate;
  speex_echo_ctl(state_.get(), SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
}

EchoCanceller::~EchoCanceller() = default;

// Example with the default lead of 320 samples: a near start 100000 µs after the far start gives
// 1600 - 320 = 1280, so near sample 0 meets far sample 1280.
void EchoCanceller::observeTiming(std::int64_t nearStartUs, std::int64_t farStartUs) noexcept {
  // The far sample captured `lead` before each near one.
  const std::int64_t measured =
      std::llround(static_cast<double>(nearStartUs - farStartUs) * kRate / 1e6) - leadSamples_;
  // While settling, a shift of up to 16 samples (1 ms) moves the offset but keeps the learned
  // filter.
  if (!aligned_ || (nearFed_ < settleSamples_ && measured != offset_)) {
    // Whatever the filter learned on the old pairing is wrong for the new one.
    if (aligned_ && std::llabs(measured - offset_) > kRate / 1000) {
      speex_echo_state_reset(state_.get());
      gate_.reset();
    }
    offset_ = measured;
    aligned_ = true;
    awaySince_ = -1;
    return;
  }
  // The streams' timing moves by a millisecond or two from one snapshot to the next; each step
  // of the pairing costs the filter its learned path, so only a lasting difference counts.
  if (std::llabs(measured - offset_) <= reseekSamples_) {
    awaySince_ = -1;
    return;
  }
  if (awaySince_ < 0) {
    awaySince_ = nearFed_;
    return;
  }
  // kRate near samples make one second. One measurement back within reach restarts the count, and
  // the offset finally taken is the latest measurement, not the one that started it.
  if (nearFed_ - awaySince_ < kRate) return;
  offset_ = measured;
  awaySince_ = -1;
  ++reseeks_;
  speex_echo_state_reset(state_.get());
  gate_.reset();
}

void EchoCanceller::feedFar(std::span<const float> samples) noexcept {
  for (const float x : samples) {
    far_[static_cast<std::size_t>(farEnd_ % static_cast<std::int64_t>(far_.size()))] =
        std::isfinite(x) ? x : 0.0f;
    ++farEnd_;
  }
  // A burst longer than the ring overwrites itself, leaving its newest far_.size() samples.
  farQueued_ = std::min(far_.size(), farQueued_ + samples.size());
}

// Needs a free slot, or it would overwrite the oldest block; feedNear makes room first. With 100
// slots, head 98 and 3 held, the block goes to slot 1.
void EchoCanceller::hold(std::span<const float> block, std::int64_t nowUs) noexcept {
  const std::size_t slot = (heldHead_ + heldCount_) % heldSince_.size();
  std::copy(block.begin(), block.end(), held_.begin() + static_cast<std::ptrdiff_t>(slot * kBlock));
  heldSince_[slot] = nowUs;
  ++heldCount_;
  nearFed_ += static_cast<std::int64_t>(kBlock);
}

bool EchoCanceller::farArrived() const noexcept {
  // With nearNext_ 320 and offset 1280, the partners are 1600 to 1759, so farEnd_ must have
  // reached 1760.
  return nearNext_ + offset_ + static_cast<std::int64_t>(kBlock) <= farEnd_;
}

// Needs at least one held block. The returned span views outBlock_, which the next call
// overwrites.
std::span<const float> EchoCanceller::cleanOldest(std::int64_t nowUs) noexcept {
  const auto near = std::span<const float>(held_).subspan(heldHead_ * kBlock, kBlock);
  const std::int64_t waited = nowUs - heldSince_[heldHead_];
  if (waited > 0) {
    ++waitedBlocks_;
    longestWaitUs_ = std::max(longestWaitUs_, waited);
  }
  heldHead_ = (heldHead_ + 1) % heldSince_.size();
  --heldCount_;
  const std::int64_t first = nearNext_;
  nearNext_ += static_cast<std::int64_t>(kBlock);
  if (!aligned_) {
    std::copy(near.begin(), near.end(), outBlock_.begin());
    return outBlock_;
  }
  // The far partners: those not yet arrived, or given up, or from before the reference
  // started, are silence.
  const std::int64_t farBegin = farEnd_ - static_cast<std::int64_t>(farQueued_);
  for (std::size_t i = 0; i < kBlock; ++i) {
    const std::int64_t index = first + offset_ + static_cast<std::int64_t>(i);
    const bool have = index >= farBegin && index < farEnd_;
    // Negative indices lie before the reference began and are not counted as padding.
    if (!have && index >= 0) ++paddedFar_;
    farBlock_[i] =
        have ? far_[static_cast<std::size_t>(index % static_cast<std::int64_t>(far_.size()))] : 0.0f;
  }
  // Far samples no later near block pairs with are not kept.
  const std::int64_t stillNeeded =
      std::clamp(farEnd_ - (nearNext_ + offset_), std::int64_t{0}, static_cast<std::int64_t>(far_.size()));
  // With farEnd_ 2000 and the next partner at 1760, 240 samples stay. The count only shrinks here,
  // so dropped samples that a later, smaller offset asks for are read as silence.
  farQueued_ = std::min(farQueued_, static_cast<std::size_t>(stillNeeded));

  std::transform(farBlock_.begin(), farBlock_.end(), farPcm_.begin(), toPcm);
  std::transform(near.begin(), near.end(), nearPcm_.begin(), toPcm);
  speex_echo_cancellation(state_.get(), nearPcm_.data(), farPcm_.data(), outPcm_.data());
  std::transform(outPcm_.begin(), outPcm_.end(), filteredBlock_.begin(),
                 [](std::int16_t x) { return static_cast<float>(x) / 32768.0f; });
  gate_.process(farBlock_, near, filteredBlock_);
  // Runs after the gate because it takes the gate's coupling figure.
  suppressor_.process(farBlock_, near, filteredBlock_, gate_.couplingDb(), outBlock_);
  return outBlock_;
}

// Ring contents can stay, since zero counts make them unreachable. With nearFed_ at 0 the settling
// period starts again, while the padding, reseek and wait statistics carry on.
void EchoCanceller::reset() noexcept {
  speex_echo_state_reset(state_.get());
  gate_.reset();
  suppressor_.reset();
  farEnd_ = 0;
  farQueued_ = 0;
  heldHead_ = 0;
  heldCount_ = 0;
  nearNext_ = 0;
  nearFed_ = 0;
  aligned_ = false;
  offset_ = 0;
  awaySince_ = -1;
}

}  // namespace larkline
