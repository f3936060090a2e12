#include "core/latency/latency_finder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/latency/latency_probe.h"

namespace larkline {
namespace {

constexpr double kRate = 16000.0;
constexpr double kProbeStart = 0.3;  // s into the capture at which the probe starts playing

// What the input would capture: the probe delayed by `delay` s, scaled by `gain`, plus white
// noise of RMS `noise`. Rendered from the probe's time function, so fractional delays are exact.
std::vector<float> capture(const LatencyProbe& probe, double delay, double gain, double noise,
                           unsigned seed = 1) {
  const double seconds = kProbeStart + static_cast<double>(renderProbe(probe, kRate).size()) / kRate + 0.3;
  std::vector<float> out(static_cast<std::size_t>(seconds * kRate));
  std::mt19937 random(seed);
  std::normal_distribution<double> gauss(0.0, noise > 0.0 ? noise : 1.0);
  const auto times = pulseTimes(probe);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / kRate - kProbeStart - delay;
    double value = 0.0;
    for (const double start : times) value += pulseValue(probe, t - start);
    out[i] = static_cast<float>(gain * value + (noise > 0.0 ? gauss(random) : 0.0));
  }
  return out;
}

struct DelayCase {
  const char* name;
  double delay;  // s
  double gain;
  double noise;
};

class KnownDelay : public testing::TestWithParam<DelayCase> {};

TEST_P(KnownDelay, IsMeasuredFromEveryPulse) {
  const LatencyProbe probe;
  const auto& c = GetParam();
  const auto found = findLatency(probe, capture(probe, c.delay, c.gain, c.noise), kRate, kProbeStart);
  ASSERT_TRUE(found.latency.has_value());
  EXPECT_NEAR(*found.latency, c.delay, 0.00001);  // a sixth of a sample
  EXPECT_EQ(found.pulsesCounted, pulseTimes(probe).size());
}

INSTANTIATE_TEST_SUITE_P(
    Table, KnownDelay,
    testing::Values(DelayCase{"none", 0.0, 0.5, 0.0}, DelayCase{"wholeSamples", 0.073, 0.5, 0.0},
                    // 0.37 and 0.81 of a sample past a whole one
                    DelayCase{"fractionalSample", 0.1234567, 0.5, 0.0},
                    DelayCase{"fractionalSample2", 0.2000506, 0.8, 0.0}, DelayCase{"large", 0.45, 0.5, 0.0},
                    DelayCase{"nearWindowEnd", 0.495, 0.5, 0.0},
                    DelayCase{"invertedSpeaker", 0.09, -0.5, 0.0}, DelayCase{"noisy", 0.15, 0.5, 0.05},
                    // 30 dB below the probe, noise 10 dB under that
                    DelayCase{"quietCopyInNoise", 0.15, 0.0316, 0.01}),
    [](const testing::TestParamInfo<DelayCase>& p) { return std::string(p.param.name); });

TEST(LatencyFinder, NothingCameBack) {
  const LatencyProbe probe;
  struct Case {
    const char* name;
    std::vector<float> captured;
  };
  const std::vector<Case> cases{
      {"silence", capture(probe, 0.1, 0.0, 0.0)},
      {"noiseOnly", capture(probe, 0.1, 0.0, 0.02)},
      {"loudNoiseOverQuietCopy", capture(probe, 0.1, 0.001, 0.1)},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = findLatency(probe, c.captured, kRate, kProbeStart);
    EXPECT_FALSE(found.latency.has_value());
    EXPECT_LT(found.pulsesCounted, kMinLatencyPulses);
    EXPECT_EQ(found.delays.size(), pulseTimes(probe).size());
  }
}

TEST(LatencyFinder, DelayBeyondTheWindowIsNotMistakenForAShorterOne) {
  const LatencyProbe probe;
  // Past maxDelay each echo lands after the next pulse's start, at uneven distances from it.
  for (const double delay : {0.62, 0.7, 0.9, 1.3}) {
    SCOPED_TRACE(delay);
    const auto found = findLatency(probe, capture(probe, delay, 0.5, 0.001), kRate, kProbeStart);
    EXPECT_FALSE(found.latency.has_value()) << *found.latency;
  }
}

TEST(LatencyFinder, LostAndSpuriousPulsesDoNotMoveTheMedian) {
  const LatencyProbe probe;
  const double delay = 0.1;
  auto captured = capture(probe, delay, 0.5, 0.001);
  const auto times = pulseTimes(probe);
  // The first echo drops out; a click lands 200 ms after the third pulse's start.
  for (std::size_t k = 0; k < 1; ++k) {
    const auto from = static_cast<std::size_t>((kProbeStart + times[k] + delay) * kRate);
    std::fill_n(captured.begin() + static_cast<std::ptrdiff_t>(from), probe.pulseLength * kRate + 1, 0.0F);
  }
  const auto click = renderPulse(probe, kRate);
  const auto at = static_cast<std::size_t>((kProbeStart + times[2] + 0.2) * kRate);
  for (std::size_t i = 0; i < click.size(); ++i) captured[at + i] += 2.0F * click[i];

  const auto found = findLatency(probe, captured, kRate, kProbeStart);
  ASSERT_TRUE(found.latency.has_value());
  EXPECT_NEAR(*found.latency, delay, 0.0001);
  EXPECT_EQ(found.pulsesFound, times.size() - 1);
  EXPECT_EQ(found.pulsesCounted, times.size() - 2);
  EXPECT_FALSE(found.delays[0].has_value());
  ASSERT_TRUE(found.delays[2].has_value());
  EXPECT_NEAR(*found.delays[2], 0.2, 0.0001);  // found, but outvoted
}

TEST(LatencyFinder, EchoesThatDisagreeMakeNoFigure) {
  const LatencyProbe probe;
  // The input lost 10 ms after the fourth pulse (an overrun): the later echoes come earlier.
  auto captured = capture(probe, 0.1, 0.5, 0.001);
  const auto cut = static_cast<std::ptrdiff_t>((kProbeStart + pulseTimes(probe)[3] + 0.3) * kRate);
  captured.erase(captured.begin() + cut, captured.begin() + cut + 160);
  const auto found = findLatency(probe, captured, kRate, kProbeStart);
  EXPECT_EQ(found.pulsesFound, pulseTimes(probe).size());
  EXPECT_EQ(found.pulsesCounted, 4U);
  EXPECT_FALSE(found.latency.has_value());
}

TEST(LatencyFinder, CaptureEndingEarlyCountsOnlyTheWholeWindows) {
  const LatencyProbe probe;
  auto captured = capture(probe, 0.1, 0.5, 0.0);
  const auto times = pulseTimes(probe);
  // Cut inside the sixth pulse's window: five windows are whole, enough for a figure.
  captured.resize(static_cast<std::size_t>((kProbeStart + times[5] + 0.3) * kRate));
  auto found = findLatency(probe, captured, kRate, kProbeStart);
  ASSERT_TRUE(found.latency.has_value());
  EXPECT_EQ(found.pulsesCounted, 5U);
  captured.resize(static_cast<std::size_t>((kProbeStart + times[4] + 0.3) * kRate));
  found = findLatency(probe, captured, kRate, kProbeStart);
  EXPECT_FALSE(found.latency.has_value());
}

TEST(LatencyProbe, RendersTheSamePulsesAtEveryRate) {
  const LatencyProbe probe;
  const auto at48 = renderProbe(probe, 48000.0);
  const auto at16 = renderProbe(probe, 16000.0);
  EXPECT_NEAR(static_cast<double>(at48.size()) / 48000.0, static_cast<double>(at16.size()) / 16000.0, 0.001);
  // The 48 kHz probe, taken every third sample, is the 16 kHz one.
  for (std::size_t i = 0; i < at16.size(); ++i) ASSERT_FLOAT_EQ(at48[3 * i], at16[i]) << i;
  float peak = 0.0F;
  for (const float v : at48) peak = std::max(peak, std::abs(v));
  EXPECT_LE(peak, probe.amplitude);
  EXPECT_GT(peak, 0.9 * probe.amplitude);
}

}  // namespace
}  // namespace larkline
