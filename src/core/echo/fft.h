#pragma once
// An in-place radix-2 FFT of one fixed power-of-two length, its tables made once, so that
// transforming on the audio thread neither allocates nor throws.
#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace larkline {

class Fft {
 public:
  explicit Fft(std::size_t length);  // a power of two
  std::size_t length() const noexcept { return twiddles_.size() * 2; }
  // Forward transform (e^{-i}) of exactly length() values, in place.
  void forward(std::span<std::complex<float>> values) const noexcept;
  // Inverse transform, scaled by 1/length(): forward then inverse gives the values back.
  void inverse(std::span<std::complex<float>> values) const noexcept;

 private:
  std::vector<std::complex<float>> twiddles_;
  std::vector<std::size_t> bitReversed_;
};

}  // namespace larkline
