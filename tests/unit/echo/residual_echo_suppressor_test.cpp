// The residual-echo suppressor on its own and in the canceller: a loud tone the filter cannot
// take out completely (a loop whose delay wanders), under a singer who keeps the gate open.
#include "core/echo/residual_echo_suppressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include "core/echo/echo_canceller.h"

namespace larkline {
namespace {

constexpr std::size_t kBlock = ResidualEchoSuppressor::kBlock;
constexpr int kRate = EchoCanceller::kRate;
constexpr double kToneHz = 450.0;

std::vector<float> sine(double hz, double amplitude, std::size_t n, std::size_t delay = 0) {
  std::vector<float> x(n, 0.0f);
  for (std::size_t i = delay; i < n; ++i)
    x[i] = static_cast<float>(amplitude *
                              std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i - delay) / kRate));
  return x;
}

// A voice on 300 Hz: its partials lie 150 Hz and more from the tone.
std::vector<float> voice(std::size_t n) {
  std::vector<float> x(n, 0.0f);
  for (int h = 1; h <= 3; ++h) {
    const std::vector<float> partial = sine(300.0 * h, 0.1 / h, n);
    for (std::size_t i = 0; i < n; ++i) x[i] += partial[i];
  }
  return x;
}

std::vector<float> plus(std::vector<float> a, const std::vector<float>& b) {
  for (std::size_t i = 0; i < a.size(); ++i) a[i] += b[i];
  return a;
}

// Goertzel power at one frequency over [from, to).
double powerAt(const std::vector<float>& x, std::size_t from, std::size_t to, double hz) {
  const double coeff = 2.0 * std::cos(2.0 * std::numbers::pi * hz / kRate);
  double s1 = 0.0, s2 = 0.0;
  for (std::size_t i = from; i < to; ++i) {
    const double s0 = x[i] + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return (s1 * s1 + s2 * s2 - coeff * s1 * s2) / static_cast<double>(to - from);
}

double db(double num, double den) { return 10.0 * std::log10(num / den); }

std::vector<float> suppress(ResidualEchoSuppressor& suppressor, const std::vector<float>& far,
                            const std::vector<float>& raw, const std::vector<float>& cleaned,
                            double couplingDb) {
  std::vector<float> out(cleaned.size(), 0.0f);
  for (std::size_t i = 0; i + kBlock <= cleaned.size(); i += kBlock) {
    suppressor.process(std::span(far).subspan(i, kBlock), std::span(raw).subspan(i, kBlock),
                       std::span(cleaned).subspan(i, kBlock), couplingDb, std::span(out).subspan(i, kBlock));
  }
  return out;
}

// With nothing to turn down the output is the filter's, kDelay (one block) late, sample for sample.
TEST(ResidualEchoSuppressor, WithNothingToTurnDownTheOutputIsTheInputOneBlockLate) {
  struct Case {
    const char* name;
    double farAmplitude;
    bool enabled;
  };
  const std::size_t n = kRate;
  const std::vector<float> near = voice(n);
  for (const Case& c : {Case{"no far end", 0.0, true}, Case{"a far end below the floor", 0.0005, true},
                        Case{"switched off under a loud far end", 0.5, false}}) {
    ResidualEchoSuppressor::Settings settings;
    settings.enabled = c.enabled;
    ResidualEchoSuppressor suppressor(settings);
    const std::vector<float> far = sine(kToneHz, c.farAmplitude, n);
    const std::vector<float> out = suppress(suppressor, far, plus(near, far), near, 0.0);
    constexpr std::size_t kDelay = ResidualEchoSuppressor::kDelay;
    for (std::size_t i = 0; i < kDelay; ++i) ASSERT_EQ(out[i], 0.0f) << c.name;
    for (std::size_t i = kDelay; i < n; ++i)
      ASSERT_NEAR(out[i], near[i - kDelay], 1e-6f) << c.name << " at " << i;
  }
}

// What the filter left of a loud tone (28 dB down) under a singer whose partials lie elsewhere:
// the tone goes (what remains is its leakage into the voice's frequencies), the voice stays.
TEST(ResidualEchoSuppressor, AToneLeftUnderASingerIsTurnedDownAndTheVoiceKept) {
  const std::size_t n = 3 * kRate;
  const std::size_t delay = 60 * kRate / 1000;
  const std::vector<float> far = sine(kToneHz, 0.5, n);
  const std::vector<float> singer = voice(n);
  const std::vector<float> raw = plus(singer, sine(kToneHz, 0.5, n, delay));
  const std::vector<float> cleaned = plus(singer, sine(kToneHz, 0.02, n, delay));
  ResidualEchoSuppressor suppressor(ResidualEchoSuppressor::Settings{});
  const std::vector<float> out = suppress(suppressor, far, raw, cleaned, 0.0);
  EXPECT_GE(db(powerAt(cleaned, kRate, n, kToneHz), powerAt(out, kRate, n, kToneHz)), 20.0);
  for (const double hz : {300.0, 600.0, 900.0})
    EXPECT_NEAR(db(powerAt(out, kRate, n, hz), powerAt(cleaned, kRate, n, hz)), 0.0, 0.5) << hz << " Hz";
}

// A singer on the far end's very frequency, well above its echo (a speaker 20 dB down, as the
// gate has learned): that frequency is the singer's and is kept.
TEST(ResidualEchoSuppressor, ASingerLouderThanTheEchoAtItsFrequencyIsKept) {
  const std::size_t n = 3 * kRate;
  const std::size_t delay = 60 * kRate / 1000;
  const std::vector<float> far = sine(kToneHz, 0.5, n);
  const std::vector<float> singer = sine(kToneHz * 1.002, 0.15, n);
  const std::vector<float> raw = plus(singer, sine(kToneHz, 0.05, n, delay));
  const std::vector<float> cleaned = plus(singer, sine(kToneHz, 0.002, n, delay));
  ResidualEchoSuppressor suppressor(ResidualEchoSuppressor::Settings{});
  const std::vector<float> out = suppress(suppressor, far, raw, cleaned, -20.0);
  EXPECT_NEAR(db(powerAt(out, kRate, n, kToneHz * 1.002), powerAt(cleaned, kRate, n, kToneHz * 1.002)), 0.0,
              0.5);
}

// The whole canceller on a loop whose clock runs 100 ppm off the reference's (two devices, or a
// server's loopback adjusting its rate), so the echo's delay creeps: the adaptive filter alone
// keeps chasing it and leaves the tone loud enough beside the voice to pull its pitch; with the
// suppressor it goes, while the voice's partials keep their level.
TEST(ResidualEchoSuppressor, InTheCancellerADriftingLoopsToneGoesWhileTheSingerSings) {
  constexpr double kDrift = 1e-4;
  const std::size_t n = 6 * kRate;
  const std::vector<float> far = sine(kToneHz, 0.5, n);
  const std::vector<float> singer = voice(n);
  std::vector<float> mic = singer;
  for (std::size_t i = 0; i < n; ++i) {
    const double at = static_cast<double>(i) * (1.0 - kDrift) - 960.0;
    if (at < 0.0) continue;
    const auto k = static_cast<std::size_t>(at);
    const double frac = at - static_cast<double>(k);
    mic[i] += static_cast<float>((1.0 - frac) * far[k] + frac * far[std::min(k + 1, n - 1)]);
  }
  const auto run = [&](bool suppressor) {
    EchoCanceller::Settings settings;
    settings.suppressor.enabled = suppressor;
    EchoCanceller canceller(settings);
    canceller.observeTiming(0, 0);
    std::vector<float> out;
    std::int64_t now = 0;
    for (std::size_t i = 0; i + kBlock <= n; i += kBlock, now += 10000) {
      canceller.feedFar(std::span(far).subspan(i, kBlock));
      canceller.feedNear(std::span(mic).subspan(i, kBlock), now,
                         [&out](std::span<const float> b) { out.insert(out.end(), b.begin(), b.end()); });
    }
    return out;
  };
  const std::vector<float> filterOnly = run(false);
  const std::vector<float> out = run(true);
  ASSERT_EQ(out.size(), n);
  const double filterDb = db(powerAt(mic, 2 * kRate, n, kToneHz), powerAt(filterOnly, 2 * kRate, n, kToneHz));
  const double suppressedDb = db(powerAt(mic, 2 * kRate, n, kToneHz), powerAt(out, 2 * kRate, n, kToneHz));
  EXPECT_GE(suppressedDb, 50.0) << "the filter alone: " << filterDb << " dB";
  EXPECT_LT(filterDb, 35.0) << "the drift no longer troubles the filter: the test shows nothing";
  for (const double hz : {300.0, 600.0, 900.0})
    EXPECT_NEAR(db(powerAt(out, 2 * kRate, n, hz), powerAt(filterOnly, 2 * kRate, n, hz)), 0.0, 1.0)
        << hz << " Hz";
}

}  // namespace
}  // namespace larkline
