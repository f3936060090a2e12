// A legato note's onset from its own partials, on synthetic changes between harmonic tones.
#include "core/notes/band_onset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <vector>

namespace larkline {
namespace {

constexpr double kRate = 16000;
constexpr double kOnset = 1.0;  // the new note's true onset

// Six harmonics of `hz` with falling amplitudes, at a gain in [0, 1] over time.
double harmonicTone(double hz, double t) {
  double sum = 0;
  for (int k = 1; k <= 6; ++k) sum += std::sin(2 * std::numbers::pi * k * hz * t) / k;
  return 0.2 * sum;
}

std::vector<float> change(double oldHz, double newHz, const std::function<double(double)>& oldGain,
                          const std::function<double(double)>& newGain) {
  std::vector<float> samples(static_cast<std::size_t>(2.0 * kRate));
  for (std::size_t n = 0; n < samples.size(); ++n) {
    const double t = static_cast<double>(n) / kRate;
    samples[n] = static_cast<float>(oldGain(t - kOnset) * harmonicTone(oldHz, t) +
                                    newGain(t - kOnset) * harmonicTone(newHz, t));
  }
  return samples;
}

TEST(BandOnset, FindsWhereTheNewNotesPartialsRiseThoughTheLevelDoesNot) {
  const auto until = [](double seconds) {
    return [=](double t) { return t < 0 ? 1.0 : std::max(0.0, 1 - t / seconds); };
  };
  const auto from = [](double seconds) {
    return [=](double t) { return t < 0 ? 0.0 : std::min(1.0, t / seconds); };
  };
  struct Case {
    const char* what;
    double oldHz, newHz;
    std::function<double(double)> oldGain, newGain;
    double trackChange;  // where the pitch track would cross over
  };
  const Case cases[] = {
      {"a clean step up a tone", 220, 247, until(0.0), from(0.0), kOnset + 0.02},
      {"a cross-fade of 100 ms down a third", 262, 220, until(0.1), from(0.1), kOnset + 0.06},
      {"a choir's 200 ms swell over a long release", 196, 220, until(0.3), from(0.2), kOnset + 0.2},
      {"a semitone up, high", 440, 466, until(0.05), from(0.05), kOnset + 0.04},
      {"a 30 ms blip of the new pitch 150 ms before, over a quieter old note, does not count", 220, 247,
       [](double t) { return t < -0.13 ? 0.3 : (t < 0 ? 1.0 : 0.0); },
       [](double t) { return (t >= -0.15 && t < -0.12) || t >= 0 ? 1.0 : 0.0; }, kOnset + 0.02},
  };
  for (const Case& c : cases) {
    const std::vector<float> samples = change(c.oldHz, c.newHz, c.oldGain, c.newGain);
    const auto onset = bandOnset(samples, 0.0, kRate, c.oldHz, c.newHz, c.trackChange - 0.3, c.trackChange);
    ASSERT_TRUE(onset.has_value()) << c.what;
    // A note matches within 50 ms; the slow swell is heard a little after it begins.
    EXPECT_NEAR(*onset, kOnset + 0.01, 0.03) << c.what;
  }
}

// Sampled choirs and pads swell at a steady rate in dB for 100 ms and more, and the pitch track
// follows only near the top; a new note is heard from early in the swell, not from halfway up.
TEST(BandOnset, ASwellSteadyInDecibelsIsReadEarlyInItsRise) {
  const auto swellOver = [](double seconds) {
    // From 40 dB down (the old note's room and leakage at those partials) to full.
    return [=](double t) { return std::pow(10.0, -2.0 * std::clamp(1 - t / seconds, 0.0, 1.0)); };
  };
  const auto until = [](double t) { return t < 0 ? 1.0 : std::max(0.0, 1 - t / 0.3); };
  for (const double seconds : {0.1, 0.14, 0.2}) {
    const std::vector<float> samples = change(196, 220, until, swellOver(seconds));
    const double trackChange = kOnset + seconds;
    const auto onset = bandOnset(samples, 0.0, kRate, 196, 220, trackChange - 0.3, trackChange);
    ASSERT_TRUE(onset.has_value()) << seconds;
    EXPECT_GE(*onset, kOnset - 0.01) << seconds;
    EXPECT_LE(*onset, kOnset + 0.4 * seconds) << seconds;
  }
}

TEST(BandOnset, NothingWithoutAClearPartialARiseOrSamples) {
  const auto on = [](double) { return 1.0; };
  const auto off = [](double t) { return t < 0 ? 1.0 : 0.0; };
  const auto starts = [](double t) { return t < 0 ? 0.0 : 1.0; };
  // An octave up: every partial of the new note is one of the old note's.
  const std::vector<float> octave = change(220, 440, on, starts);
  EXPECT_FALSE(bandOnset(octave, 0.0, kRate, 220, 440, 0.8, 1.05).has_value());
  // The new note sounded all along (a second voice): no rise.
  const std::vector<float> both = change(220, 247, on, on);
  EXPECT_FALSE(bandOnset(both, 0.0, kRate, 220, 247, 0.8, 1.05).has_value());
  // A span running off the samples, an empty signal, nonsense pitches.
  const std::vector<float> step = change(220, 247, off, starts);
  EXPECT_FALSE(bandOnset(step, 0.0, kRate, 220, 247, 1.8, 2.1).has_value());
  EXPECT_FALSE(bandOnset({}, 0.0, kRate, 220, 247, 0.8, 1.05).has_value());
  EXPECT_FALSE(bandOnset(step, 0.0, kRate, 0, 247, 0.8, 1.05).has_value());
  EXPECT_FALSE(bandOnset(step, 0.0, kRate, 220, 247, 1.05, 0.8).has_value());
  EXPECT_TRUE(bandOnset(step, 0.0, kRate, 220, 247, 0.8, 1.05).has_value());
}

}  // namespace
}  // namespace larkline
