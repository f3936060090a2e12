/*
 * Computes low-pass coefficients already divided by a0, and evaluates their transfer function on
 * the unit circle, using the same signs as the recurrence in Biquad::process().
 */
#include "core/audio/biquad.h"

#include <cmath>
#include <numbers>

namespace larkline {

std::complex<double> BiquadCoefficients::response(double hz, double sampleRate) const {
  const double w = 2.0 * std::numbers::pi * hz / sampleRate;
  const std::complex<double> z1 = std::polar(1.0, -w);
  const std::complex<double> z2 = z1 * z1;
  return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
}

BiquadCoefficients rbjLowPass(double cutoffHz, double q, double sampleRate) {
  BiquadCoefficients c;
  if (cutoffHz >= sampleRate / 2.0) return c;  // pass-through
  if (cutoffHz <= 0.0) {
    c.b0 = 0.0;
    return c;
  }
  const double w0 = 2.0 * std::numbers::pi * cutoffHz / sampleRate;
  const double cosW0 = std::cos(w0);
  const double alpha = std::sin(w0) / (2.0 * q);
  const double a0 = 1.0 + alpha;
  // At 0 Hz the gain is 1: b0 + b1 + b2 and 1 + a1 + a2 both equal 2 (1 - cosW0) / a0.
  c.b0 = (1.0 - cosW0) / 2.0 / a0;
  c.b1 = (1.0 - cosW0) / a0;
  c.b2 = c.b0;
  c.a1 = -2.0 * cosW0 / a0;
  c.a2 = (1.0 - alpha) / a0;
  return c;
}

}  // namespace larkline
