/*
 * Slides new samples into a fixed history, then windows and transforms the whole history on each
 * push, leaving the squared magnitudes for power() to show.
 */
#include "core/echo/frequency_power.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace larkline {

FrequencyPower::FrequencyPower()
    : history_(kLength, 0.0f), window_(kLength), fft_(kLength), work_(kLength), power_(kBins, 0.0f) {
  for (std::size_t i = 0; i < kLength; ++i)
    window_[i] =
        static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / kLength));
}

void FrequencyPower::push(std::span<const float> samples) noexcept {
  if (samples.size() >= kLength) {
    std::copy(samples.end() - static_cast<std::ptrdiff_t>(kLength), samples.end(), history_.begin());
  } else {
    // A push of 160 samples moves the newest 96 to the front and fills the rest.
    std::copy(history_.begin() + static_cast<std::ptrdiff_t>(samples.size()), history_.end(),
              history_.begin());
    std::copy(samples.begin(), samples.end(), history_.end() - static_cast<std::ptrdiff_t>(samples.size()));
  }
  for (std::size_t i = 0; i < kLength; ++i) work_[i] = {history_[i] * window_[i], 0.0f};
  fft_.forward(work_);
  // The input is real, so the upper half of the spectrum mirrors the lower and kBins values are
  // enough.
  for (std::size_t b = 0; b < kBins; ++b) power_[b] = std::norm(work_[b]);
}

// work_ needs no clearing, as push rewrites it completely.
void FrequencyPower::reset() noexcept {
  std::fill(history_.begin(), history_.end(), 0.0f);
  std::fill(power_.begin(), power_.end(), 0.0f);
}

}  // namespace larkline
