#pragma once
// A sung-like near end for the echo tests: a fundamental gliding slowly around `baseHz` by up
// to `depthOctaves` either way, with two weaker harmonics.
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

#include "core/echo/echo_canceller.h"

namespace larkline {

inline std::vector<float> glidingVoice(std::size_t n, double baseHz, double depthOctaves, double amplitude) {
  constexpr double kRate = EchoCanceller::kRate;
  std::vector<float> x(n);
  double phase = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double hz =
        baseHz *
        std::pow(2.0, depthOctaves * std::sin(2.0 * std::numbers::pi * 0.3 * static_cast<double>(i) / kRate));
    phase += 2.0 * std::numbers::pi * hz / kRate;
    x[i] = static_cast<float>(amplitude *
                              (std::sin(phase) + 0.4 * std::sin(2 * phase) + 0.2 * std::sin(3 * phase)));
  }
  return x;
}

}  // namespace larkline
