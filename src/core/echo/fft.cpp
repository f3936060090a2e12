/*
 * Reorders the values by bit-reversed index and then combines them in passes of doubling size,
 * using two tables built by the constructor; the inverse reuses the forward transform.
 */
#include "core/echo/fft.h"

#include <numbers>
#include <utility>

namespace larkline {

// Half a circle of factors is enough, because the other half is the same values negated, which the
// subtraction in forward supplies.
Fft::Fft(std::size_t length) : twiddles_(length / 2), bitReversed_(length) {
  for (std::size_t k = 0; k < length / 2; ++k)
    twiddles_[k] = std::polar(1.0f, static_cast<float>(-2.0 * std::numbers::pi * static_cast<double>(k) /
                                                       static_cast<double>(length)));
  std::size_t bits = 0;
  while ((std::size_t{1} << bits) < length) ++bits;
  for (std::size_t i = 0; i < length; ++i) {
    std::size_t r = 0;
    // Mirrors the index bits: for length 8, index 3 (011) becomes 6 (110).
    for (std::size_t b = 0; b < bits; ++b) r |= ((i >> b) & 1U) << (bits - 1 - b);
    bitReversed_[i] = r;
  }
}

void Fft::forward(std::span<std::complex<float>> values) const noexcept {
  const std::size_t n = bitReversed_.size();
  if (values.size() != n) return;
  // Swapping only when i is the smaller index handles each pair once; a second swap would undo the
  // first.
  for (std::size_t i = 0; i < n; ++i)
    if (i < bitReversed_[i]) std::swap(values[i], values[bitReversed_[i]]);
  for (std::size_t size = 2; size <= n; size *= 2) {
    const std::size_t half = size / 2;
    // For n 8 and size 4 the step is 2, so this pass uses factors 0 and 2.
    const std::size_t step = n / size;
    for (std::size_t start = 0; start < n; start += size) {
      for (std::size_t k = 0; k < half; ++k) {
        const std::complex<float> t = twiddles_[k * step] * values[start + k + half];
        values[start + k + half] = values[start + k] - t;
        values[start + k] += t;
      }
    }
  }
}

void Fft::inverse(std::span<std::complex<float>> values) const noexcept {
  // The inverse is the forward transform of the conjugate, conjugated.
  for (auto& v : values) v = std::conj(v);
  forward(values);
  const float scale = 1.0f / static_cast<float>(values.size());
  for (auto& v : values) v = std::conj(v) * scale;
}

}  // namespace larkline
