#pragma once
// Second-order IIR section with the RBJ "Audio EQ Cookbook" low-pass design.
//
// Threading: plain values; one thread at a time.
//
// Usage:
//   Biquad lp(rbjLowPass(3520.0, 0.5, 48000.0));
//   const float y = lp.process(x);
#include <complex>

namespace larkline {

// Normalised so that a0 = 1: y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2].
struct BiquadCoefficients {
  double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

  // The filter's complex response at frequency hz for the given sample rate.
  std::complex<double> response(double hz, double sampleRate) const;
};

// RBJ low-pass with linear quality factor q (> 0). A cutoff at or above half the sample rate
// gives a pass-through, and one at or below 0 silence, as a band-limited context would.
BiquadCoefficients rbjLowPass(double cutoffHz, double q, double sampleRate);

class Biquad {
 public:
  Biquad() = default;
  explicit Biquad(const BiquadCoefficients& c) : c_(c) {}

  // Transposed direct form II, in double so that low cutoffs stay accurate.
  float process(float x) noexcept {
    const double in = x;
    const double y = c_.b0 * in + s1_;
    s1_ = c_.b1 * in - c_.a1 * y + s2_;
    s2_ = c_.b2 * in - c_.a2 * y;
    return static_cast<float>(y);
  }
  void reset() noexcept { s1_ = s2_ = 0.0; }
  const BiquadCoefficients& coefficients() const { return c_; }

 private:
  BiquadCoefficients c_{};
  double s1_ = 0.0, s2_ = 0.0;
};

}  // namespace larkline
