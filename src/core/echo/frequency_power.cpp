/*
 * Slides incoming samples through a 256-sample history and, on each push, windows the whole
 * history and transforms it afresh with an in-place FFT. The constructor works out the window, the
 * twiddles and the bit-reversed order once, so push() only reads them and writes into buffers
 * already sized. The last spectrum stays readable through power() until the next push or reset.
 */
#include "core/echo/frequency_power.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace larkline {

FrequencyPower::FrequencyPower()
    : history_(kLength, 0.0f),
      window_(kLength),
      twiddles_(kLength / 2),
      bitReversed_(kLength),
      work_(kLength),
      power_(kBins, 0.0f) {
  for (std::size_t i = 0; i < kLength; ++i)
    window_[i] =
        static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / kLength));
  for (std::size_t k = 0; k < kLength / 2; ++k)
    twiddles_[k] =
        std::polar(1.0f, static_cast<float>(-2.0 * std::numbers::pi * static_cast<double>(k) / kLength));
  std::size_t bits = 0;
  while ((std::size_t{1} << bits) < kLength) ++bits;
  // Mirrors the 8 bits of i: 1 goes to 128, and 6 (00000110) to 96 (01100000).
  for (std::size_t i = 0; i < kLength; ++i) {
    std::size_t r = 0;
    for (std::size_t b = 0; b < bits; ++b) r |= ((i >> b) & 1U) << (bits - 1 - b);
    bitReversed_[i] = r;
  }
}

void FrequencyPower::push(std::span<const float> samples) noexcept {
  if (samples.size() >= kLength) {
    std::copy(samples.end() - static_cast<std::ptrdiff_t>(kLength), samples.end(), history_.begin());
  } else {
    // A 160-sample block leaves the 96 newest older samples in front of it.
    std::copy(history_.begin() + static_cast<std::ptrdiff_t>(samples.size()), history_.end(),
              history_.begin());
    std::copy(samples.begin(), samples.end(), history_.end() - static_cast<std::ptrdiff_t>(samples.size()));
  }
  for (std::size_t i = 0; i < kLength; ++i) work_[bitReversed_[i]] = {history_[i] * window_[i], 0.0f};
  for (std::size_t size = 2; size <= kLength; size *= 2) {
    const std::size_t half = size / 2;
    const std::size_t step = kLength / size;
    for (std::size_t start = 0; start < kLength; start += size) {
      for (std::size_t k = 0; k < half; ++k) {
        const std::complex<float> t = twiddles_[k * step] * work_[start + k + half];
        // Comes before the next line, which overwrites the even term both outputs need.
        work_[start + k + half] = work_[start + k] - t;
        work_[start + k] += t;
      }
    }
  }
  // The input is real, so bins above 128 would only mirror these.
  for (std::size_t b = 0; b < kBins; ++b) power_[b] = std::norm(work_[b]);
}

void FrequencyPower::reset() noexcept {
  std::fill(history_.begin(), history_.end(), 0.0f);
  std::fill(power_.begin(), power_.end(), 0.0f);
}

}  // namespace larkline
