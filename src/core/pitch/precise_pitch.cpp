#include "core/pitch/precise_pitch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace larkline {

namespace {

// Fractional delays read with a Hann-windowed sinc of this many taps each side.
constexpr int kTapsEachSide = 8;

double sinc(double x) { return x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x); }

// signal[at + offset] for a fractional offset, band-limited.
class FractionalReader {
 public:
  FractionalReader(std::span<const float> signal, double fraction) : signal_(signal) {
    for (int k = -kTapsEachSide + 1; k <= kTapsEachSide; ++k) {
      const double x = static_cast<double>(k) - fraction;
      const double hann = 0.5 + 0.5 * std::cos(std::numbers::pi * x / static_cast<double>(kTapsEachSide));
      taps_[static_cast<std::size_t>(k + kTapsEachSide - 1)] = sinc(x) * hann;
    }
  }
  // The value at whole index i plus the fraction; i must leave room for the taps.
  double at(std::ptrdiff_t i) const {
    double sum = 0.0;
    for (int k = 0; k < 2 * kTapsEachSide; ++k)
      sum +=
          taps_[static_cast<std::size_t>(k)] * signal_[static_cast<std::size_t>(i - kTapsEachSide + 1 + k)];
    return sum;
  }

 private:
  std::span<const float> signal_;
  std::array<double, 2 * kTapsEachSide> taps_{};
};

struct Window {
  std::ptrdiff_t start = 0;  // first sample of the compared stretch
  std::ptrdiff_t length = 0;
};

// YIN's difference at a whole lag, and the energy of both stretches for normalising.
double difference(std::span<const float> x, Window w, std::ptrdiff_t lag, double* energy = nullptr) {
  double d = 0.0, e = 0.0;
  for (std::ptrdiff_t j = 0; j < w.length; ++j) {
    const double a = x[static_cast<std::size_t>(w.start + j)];
    const double b = x[static_cast<std::size_t>(w.start + j + lag)];
    d += (a - b) * (a - b);
    e += a * a + b * b;
  }
  if (energy != nullptr) *energy = e;
  return d;
}

// The same at a fractional lag.
double difference(std::span<const float> x, Window w, double lag) {
  const double whole = std::floor(lag);
  const FractionalReader delayed(x, lag - whole);
  const auto wholeLag = static_cast<std::ptrdiff_t>(whole);
  double d = 0.0;
  for (std::ptrdiff_t j = 0; j < w.length; ++j) {
    const double diff = x[static_cast<std::size_t>(w.start + j)] - delayed.at(w.start + j + wholeLag);
    d += diff * diff;
  }
  return d;
}

// Offset of a parabola's vertex through (-h, a), (0, b), (h, c), within [-h, h].
double vertexOffset(double a, double b, double c, double h) {
  const double curvature = a - 2.0 * b + c;
  if (curvature <= 0.0) return 0.0;
  return std::clamp(0.5 * h * (a - c) / curvature, -h, h);
}

}  // namespace

std::optional<double> refinePitch(std::span<const float> signal, double centre, double modelHz,
                                  const PrecisePitchOptions& options) {
  if (!(modelHz > 0.0) || !std::isfinite(centre)) return std::nullopt;
  const double period = options.sampleRate / modelHz;
  const double spread = std::exp2(options.maxCents / 1200.0);
  // Whole lags to search, with one more each side so that an edge minimum can be recognised.
  const auto lowLag = static_cast<std::ptrdiff_t>(std::floor(period / spread)) - 1;
  const auto highLag = static_cast<std::ptrdiff_t>(std::ceil(period * spread)) + 1;
  if (lowLag < 2) return std::nullopt;
  Window w;
  w.length = std::max<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(std::lround(options.periods * period)), 16);
  w.start =
      static_cast<std::ptrdiff_t>(std::lround(centre - 0.5 * static_cast<double>(w.length) - 0.5 * period));
  // Room for the longest lag and the fractional reader's taps. Near the edge of what has been
  // heard (the newest samples of a live chunk) the window slides inside, by at most half
  // its span, and measures a few milliseconds off the frame's centre instead of not at all.
  const auto size = static_cast<std::ptrdiff_t>(signal.size());
  const std::ptrdiff_t first = kTapsEachSide;
  const std::ptrdiff_t last = size - (w.length + highLag + kTapsEachSide + 2);
  if (last < first) return std::nullopt;
  const std::ptrdiff_t placed = std::clamp(w.start, first, last);
  if (std::abs(placed - w.start) > (w.length + highLag) / 2) return std::nullopt;
  w.start = placed;

  std::ptrdiff_t best = -1;
  double bestDifference = 0.0, bestEnergy = 0.0;
  for (std::ptrdiff_t lag = lowLag; lag <= highLag; ++lag) {
    double energy = 0.0;
    const double d = difference(signal, w, lag, &energy);
    if (best < 0 || d < bestDifference) {
      best = lag;
      bestDifference = d;
      bestEnergy = energy;
    }
  }
  // A minimum on the edge of the range is no minimum of this period.
  if (best == lowLag || best == highLag) return std::nullopt;
  if (!(bestEnergy > 0.0) || bestDifference / bestEnergy > options.maxAperiodicity) return std::nullopt;

  const double before = difference(signal, w, best - 1);
  const double after = difference(signal, w, best + 1);
  double lag = static_cast<double>(best) + vertexOffset(before, bestDifference, after, 1.0);
  // Closer look through lags a quarter sample apart, where a parabola fits the difference well
  // even for pitches only a dozen samples long.
  constexpr double kStep = 0.25;
  const double a = difference(signal, w, lag - kStep);
  const double b = difference(signal, w, lag);
  const double c = difference(signal, w, lag + kStep);
  if (b <= a && b <= c) lag += vertexOffset(a, b, c, kStep);

  const double hz = options.sampleRate / lag;
  if (std::abs(1200.0 * std::log2(hz / modelHz)) > options.maxCents) return std::nullopt;
  return hz;
}

void refineVoicedFrames(std::span<PitchFrame> frames, std::span<const float> signal, double signalStartTime,
                        const PrecisePitchOptions& options) {
  for (PitchFrame& frame : frames) {
    if (!frame.voiced) continue;
    // Timestamps are window centres; sample n sits at time n / rate.
    const double centre = (frame.timestamp - signalStartTime) * options.sampleRate;
    if (const auto hz = refinePitch(signal, centre, frame.hz, options)) frame.hz = *hz;
  }
}

}  // namespace larkline
