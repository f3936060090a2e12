#pragma once
// What one reference tone is made of: the partial table, the pitch-following low-pass and the
// envelope timing. Pure values and a pure function, for any thread; the mixer renders them.
//
// Usage:
//   const ToneDesign a4 = designTone(69.0, 48000.0);   // partials 440..2640 Hz, cutoff 3520 Hz, Q 1.059
#include <array>
#include <cstddef>

namespace larkline {

struct TonePartial {
  double ratio;  // frequency as a multiple of the fundamental
  double gain;   // fixed linear gain
};

// Amplitudes fall off roughly as 1/n^1.5 for a soft, organ-like timbre.
inline constexpr std::array<TonePartial, 6> kTonePartials{
    {{1.0, 1.0}, {2.0, 0.5}, {3.0, 0.25}, {4.0, 0.18}, {5.0, 0.1}, {6.0, 0.06}}};

struct ToneSettings {
  double peak = 0.25;            // envelope peak, linear gain
  double attackSeconds = 0.005;  // 0 -> peak, linear
  double decayEndSeconds = 0.1;  // peak -> sustain, linear, ending this long after the start
  double sustainFactor = 0.85;   // sustain level as a fraction of the peak
  double releaseSeconds = 0.12;  // current level -> 0, linear
  double stopSeconds = 0.14;     // the voice ends this long after its release began
  double releaseFloor = 0.0001;  // a release starts from at least this level
  double cutoffCapHz = 8000.0;   // low-pass cutoff: min(cap, multiple x f0)
  double cutoffMultiple = 8.0;
  // The low-pass's Q as the tone was first voiced: a resonance in decibels, not a linear
  // quality factor (0.5 dB is a linear Q of about 1.059).
  double filterResonanceDb = 0.5;
  double highestPartialHz = 18000.0;  // partials above this are left out
};

struct ToneDesign {
  double fundamentalHz = 0.0;
  double cutoffHz = 0.0;
  double filterQ = 0.0;                                  // linear quality factor for the RBJ low-pass
  std::array<double, kTonePartials.size()> partialHz{};  // kept partials, in table order
  std::array<double, kTonePartials.size()> partialGain{};
  std::size_t partialCount = 0;
};

// The partials and cutoff of a tone for MIDI note `midi` (69 = 440 Hz). Partials above the
// settings' highest frequency are left out, and so are those at or above half the sample rate,
// which a band-limited oscillator cannot sound.
ToneDesign designTone(double midi, double sampleRate, const ToneSettings& settings = {});

}  // namespace larkline
