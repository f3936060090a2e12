#pragma once
// Rate conversion of live input to the capture target rate, cut into fixed-size chunks.
//
// Threading: construct on any thread, then call process() from one thread at a time (the
// audio thread while a capture runs). process() never allocates, locks or throws; it hands
// each completed chunk to the caller's sink as a view of the working buffer, which the sink
// must copy before returning (the next samples overwrite it).
//
// Usage:
//   Resampler resampler(48000.0);                 // 48 kHz in, 16 kHz chunks of 2048 out
//   resampler.process(block, [&](std::span<const float> chunk) { queue.tryPush(chunk); });
//
// What it computes: counting outputs k = 0, 1, 2, ... from the first block, output k is the
// input linearly interpolated at input position k * ratio - 1, where position -1 is a zero
// sample. Interpolating between the sample before the read position and the one at it needs
// no look-ahead past the current block, at the price of a one-sample delay. There is no
// low-pass filter: content above half the target rate folds back. After M input samples,
// ceil(M / ratio) outputs exist (up to the rounding of the double phase).
#include <cstddef>
#include <span>
#include <vector>

#include "core/audio/capture_format.h"

namespace larkline {

class Resampler {
 public:
  // inRate, targetRate in Hz (> 0); chunkSize in output samples (> 0). Throws
  // std::invalid_argument otherwise. Allocates the working buffer once, here.
  explicit Resampler(double inRate, double targetRate = kSampleRateHz, std::size_t chunkSize = kChunkLength);

  // Consumes one block of mono input. An empty block is skipped without touching the state,
  // so no output time passes for it. onChunk(std::span<const float>) is called once per
  // completed chunk, in order.
  template <class OnChunk>
  void process(std::span<const float> block,
               OnChunk&& onChunk) noexcept(noexcept(onChunk(std::span<const float>{}))) {
    if (block.empty()) return;
    const double inLen = static_cast<double>(block.size());
    while (phase_ < inLen) {
      const auto idx = static_cast<std::size_t>(phase_);
      const double frac = phase_ - static_cast<double>(idx);
      const double a = idx == 0 ? prevSample_ : block[idx - 1];
      const double b = block[idx];
      buf_[bufIdx_++] = static_cast<float>(a + (b - a) * frac);
      if (bufIdx_ == buf_.size()) {
        onChunk(std::span<const float>(buf_));
        bufIdx_ = 0;
      }
      phase_ += ratio_;
    }
    // Only whole samples are subtracted, so the carry is exact.
    phase_ -= inLen;
    prevSample_ = block.back();
  }

  double inRate() const { return inRate_; }
  double targetRate() const { return targetRate_; }
  double ratio() const { return ratio_; }
  std::size_t chunkSize() const { return buf_.size(); }
  // Outputs waiting in the working buffer for their chunk to fill (0 .. chunkSize - 1).
  std::size_t buffered() const { return bufIdx_; }

 private:
  double inRate_;
  double targetRate_;
  double ratio_;
  double phase_ = 0.0;       // read position of the next output, from the next block's start
  double prevSample_ = 0.0;  // last input sample of the previous block
  std::vector<float> buf_;
  std::size_t bufIdx_ = 0;
};

}  // namespace larkline
