#include "core/echo/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace larkline {
namespace {

// Forward puts a complex exponential on its bin alone (the sign convention the spectra rely on);
// inverse after forward gives any input back.
TEST(Fft, AnExponentialLandsOnItsBinAndTheInverseRestoresTheInput) {
  for (const std::size_t n : {std::size_t{8}, std::size_t{256}, std::size_t{512}}) {
    const Fft fft(n);
    const std::size_t bin = n / 8 + 1;
    std::vector<std::complex<float>> x(n);
    for (std::size_t i = 0; i < n; ++i)
      x[i] = std::polar(1.0f, static_cast<float>(2.0 * std::numbers::pi * static_cast<double>(bin * i) /
                                                 static_cast<double>(n)));
    fft.forward(x);
    for (std::size_t k = 0; k < n; ++k)
      EXPECT_NEAR(std::abs(x[k]), k == bin ? static_cast<float>(n) : 0.0f, 1e-3f * static_cast<float>(n))
          << n << " bin " << k;

    std::vector<std::complex<float>> y(n);
    for (std::size_t i = 0; i < n; ++i) {
      const auto t = static_cast<float>(i);
      y[i] = {std::sin(0.37f * t) + 0.1f * t, std::cos(1.3f * t)};
    }
    std::vector<std::complex<float>> back = y;
    fft.forward(back);
    fft.inverse(back);
    for (std::size_t i = 0; i < n; ++i)
      EXPECT_LT(std::abs(back[i] - y[i]), 1e-4f * static_cast<float>(n)) << n << " at " << i;
  }
}

}  // namespace
}  // namespace larkline
