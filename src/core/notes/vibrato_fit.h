#pragma once
// Least-squares fit of a pitch curve by a straight line plus one sinusoid, for the vibrato
// and drift of a note.
//
// Pure functions; any thread may call them.
//
//   const TrendFit line = fitTrend(times, cents);                // x = a + b (t - tMid)
//   const SineFit sine = fitTrendAndSine(times, cents, 3.5, 9.5); // + c cos(wt) + d sin(wt)
//
// The frequency is searched on a grid and then refined around the best grid point, so the
// rate is found to about a hundredth of a hertz on a clean curve of two cycles.
#include <span>

namespace larkline {

struct TrendFit {
  double centre = 0;      // value of the line at the middle time of the curve
  double slope = 0;       // per second
  double residualSs = 0;  // sum of squared residuals
};

struct SineFit {
  TrendFit trend;        // line part of the joint fit (residualSs is that of the joint fit)
  double hz = 0;         // frequency of the sinusoid
  double amplitude = 0;  // half of its peak-to-trough extent
  double cosine = 0;     // coefficient of cos(2 pi hz t)
  double sine = 0;       // coefficient of sin(2 pi hz t)
  double explained = 0;  // 0..1: share of the detrended variance the sinusoid explains

  double at(double time) const;  // the sinusoid alone at `time`
};

// times and values: the same length, at least 2 points, times increasing.
TrendFit fitTrend(std::span<const double> times, std::span<const double> values);

// At least 5 points. minHz < maxHz.
SineFit fitTrendAndSine(std::span<const double> times, std::span<const double> values, double minHz,
                        double maxHz);

}  // namespace larkline
