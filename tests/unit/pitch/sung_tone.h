#pragma once
// Synthetic sung tones with a known pitch curve: harmonics up to 7.5 kHz under a vowel-like
// envelope (three formants of an open "ah" and a falling tilt), 16 kHz.
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace larkline::testing {

inline double vowelGain(double hz) {
  struct Formant {
    double centre, width, gain;
  };
  constexpr Formant kFormants[] = {{730, 90, 1.0}, {1090, 110, 0.5}, {2440, 170, 0.25}};
  double g = 0.05;
  for (const auto& f : kFormants) g += f.gain / (1.0 + std::pow((hz - f.centre) / f.width, 2.0));
  return g;
}

// `pitchAt(t)` gives the pitch in Hz at time t (s); the phase follows it sample by sample.
inline std::vector<float> sungTone(const std::function<double(double)>& pitchAt, double seconds,
                                   double rate = 16000.0, double level = 0.3) {
  const auto count = static_cast<std::size_t>(seconds * rate);
  std::vector<float> out(count);
  double phase = 0.0;  // in cycles of the fundamental
  for (std::size_t n = 0; n < count; ++n) {
    const double t = static_cast<double>(n) / rate;
    const double f0 = pitchAt(t);
    double v = 0.0, norm = 0.0;
    for (int k = 1; k * f0 < 7500.0; ++k) {
      const double g = vowelGain(k * f0) / k;
      v += g * std::sin(2.0 * std::numbers::pi * (k * phase + 0.1 * k * k));
      norm += g;
    }
    out[n] = static_cast<float>(level * v / norm * 2.0);
    phase += f0 / rate;
  }
  return out;
}

inline double midiHz(double midi) { return 440.0 * std::exp2((midi - 69.0) / 12.0); }

}  // namespace larkline::testing
