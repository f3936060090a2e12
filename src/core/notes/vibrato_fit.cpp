/*
 * Fits a straight line, alone or together with a sinusoid, to a curve of values over time. For a
 * fixed frequency the joint fit is linear in its four coefficients, so fitAt solves it directly,
 * and fitTrendAndSine only has to search over frequency for the smallest residual. The plain line
 * from fitTrend then serves as the yardstick for how much the sinusoid explains.
 */
#include "core/notes/vibrato_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <utility>

namespace larkline {

namespace {

// Solves the normal equations of a least-squares fit with N basis functions by Gaussian
// elimination with partial pivoting. Returns false when the system is singular.
template <std::size_t N>
bool solve(std::array<std::array<double, N + 1>, N>& m, std::array<double, N>& x) {
  // Column N holds the right-hand side. The elimination works in place, so the caller's matrix is
  // overwritten.
  for (std::size_t col = 0; col < N; ++col) {
    std::size_t pivot = col;
    for (std::size_t r = col + 1; r < N; ++r) {
      if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
    }
    // This limit is absolute and does not scale with the size of the entries.
    if (std::fabs(m[pivot][col]) < 1e-12) return false;
    std::swap(m[pivot], m[col]);
    for (std::size_t r = col + 1; r < N; ++r) {
      const double f = m[r][col] / m[col][col];
      for (std::size_t c = col; c <= N; ++c) m[r][c] -= f * m[col][c];
    }
  }
  // Back substitution runs from the last row up; the decrement inside the test lets an unsigned
  // index stop after 0 without wrapping.
  for (std::size_t i = N; i-- > 0;) {
    double v = m[i][N];
    for (std::size_t c = i + 1; c < N; ++c) v -= m[i][c] * x[c];
    x[i] = v / m[i][i];
  }
  return true;
}

double middleTime(std::span<const double> times) { return 0.5 * (times.front() + times.back()); }

// The joint fit at one frequency; residualSs is infinite when the system is singular.
SineFit fitAt(std::span<const double> times, std::span<const double> values, double hz) {
  constexpr std::size_t kN = 4;
  const double mid = middleTime(times);
  const double w = 2.0 * std::numbers::pi * hz;
  std::array<std::array<double, kN + 1>, kN> m{};
  for (std::size_t i = 0; i < times.size(); ++i) {
    // Only the line counts time from the middle. The sinusoid uses the caller's own times, so
    // SineFit::at can apply the same coefficients to any time on that clock.
    const std::array<double, kN> basis{1.0, times[i] - mid, std::cos(w * times[i]), std::sin(w * times[i])};
    for (std::size_t r = 0; r < kN; ++r) {
      for (std::size_t c = 0; c < kN; ++c) m[r][c] += basis[r] * basis[c];
      m[r][kN] += basis[r] * values[i];
    }
  }
  SineFit fit;
  fit.hz = hz;
  std::array<double, kN> x{};
  if (!solve<kN>(m, x)) {
    // An infinite residual loses to any finite one, so the search passes over a singular
    // frequency.
    fit.trend.residualSs = INFINITY;
    return fit;
  }
  double ss = 0;
  for (std::size_t i = 0; i < times.size(); ++i) {
    const double model =
        x[0] + x[1] * (times[i] - mid) + x[2] * std::cos(w * times[i]) + x[3] * std::sin(w * times[i]);
    ss += (values[i] - model) * (values[i] - model);
  }
  fit.trend = {.centre = x[0], .slope = x[1], .residualSs = ss};
  fit.cosine = x[2];
  fit.sine = x[3];
  // A cosine of 3 and a sine of 4 combine into one sinusoid of amplitude 5.
  fit.amplitude = std::hypot(x[2], x[3]);
  return fit;
}

}  // namespace

double SineFit::at(double time) const {
  const double w = 2.0 * std::numbers::pi * hz;
  return cosine * std::cos(w * time) + sine * std::sin(w * time);
}

TrendFit fitTrend(std::span<const double> times, std::span<const double> values) {
  const double mid = middleTime(times);
  const auto n = static_cast<double>(times.size());
  double st = 0, sv = 0, stt = 0, stv = 0;
  for (std::size_t i = 0; i < times.size(); ++i) {
    const double t = times[i] - mid;
    st += t;
    sv += values[i];
    stt += t * t;
    stv += t * values[i];
  }
  const double denominator = n * stt - st * st;
  // Times that all coincide give a denominator of 0; the slope is then 0 and the centre is the
  // mean. Values 1, 3, 5 at times 0, 1, 2 give a slope of 12 / 6 = 2 and a centre of 3.
  const double slope = denominator > 1e-12 ? (n * stv - st * sv) / denominator : 0.0;
  const double centre = (sv - slope * st) / n;
  double ss = 0;
  for (std::size_t i = 0; i < times.size(); ++i) {
    const double r = values[i] - (centre + slope * (times[i] - mid));
    ss += r * r;
  }
  return {.centre = centre, .slope = slope, .residualSs = ss};
}

SineFit fitTrendAndSine(std::span<const double> times, std::span<const double> values, double minHz,
                        double maxHz) {
  // A coarse grid finer than the width of the error minimum of two cycles (about 1 / span),
  // then two finer passes around the best point.
  double step = 0.05;
  SineFit best = fitAt(times, values, minHz);
  // The small slack lets the last grid point be tried despite rounding built up by the repeated
  // additions.
  for (double hz = minHz; hz <= maxHz + 1e-9; hz += step) {
    const SineFit fit = fitAt(times, values, hz);
    if (fit.trend.residualSs < best.trend.residualSs) best = fit;
  }
  for (int pass = 0; pass < 2; ++pass) {
    // Copied because best may change during the pass, while the range must stay fixed. The passes
    // step by 0.005 and then 0.0005 Hz.
    const double centre = best.hz;
    const double fine = step / 10.0;
    for (double hz = centre - step; hz <= centre + step + 1e-9; hz += fine) {
      if (hz < minHz || hz > maxHz) continue;
      const SineFit fit = fitAt(times, values, hz);
      if (fit.trend.residualSs < best.trend.residualSs) best = fit;
    }
    step = fine;
  }
  const double lineSs = fitTrend(times, values).residualSs;
  // A line residual of 200 and a joint one of 50 give 0.75. The max turns a slightly negative or
  // minus infinite result into 0, and a perfect line avoids dividing by zero.
  best.explained = lineSs > 0 ? std::max(0.0, 1.0 - best.trend.residualSs / lineSs) : 0.0;
  return best;
}

}  // namespace larkline
