#pragma once
// The power per frequency of the newest kLength samples of a signal fed in pieces: a Hann window and
// an FFT, enough to tell which frequencies hold energy (kBins bins of 62.5 Hz at 16 kHz).
//
// Threading: one thread; push() and power() neither allocate nor throw.
#include <array>
#include <complex>
#include <cstddef>
#include <span>
#include <vector>

#include "core/echo/fft.h"

namespace larkline {

class FrequencyPower {
 public:
  static constexpr std::size_t kLength = 256;
  static constexpr std::size_t kBins = kLength / 2 + 1;

  FrequencyPower();
  // Appends samples (the window slides over them) and recomputes the spectrum.
  void push(std::span<const float> samples) noexcept;
  // Power per bin of the windowed newest kLength samples (0 = DC).
  std::span<const float> power() const noexcept { return power_; }
  void reset() noexcept;

 private:
  std::vector<float> history_;  // the newest kLength samples, oldest first
  std::vector<float> window_;
  Fft fft_;
  std::vector<std::complex<float>> work_;
  std::vector<float> power_;
};

}  // namespace larkline
