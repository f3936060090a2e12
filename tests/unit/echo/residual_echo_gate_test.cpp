// The canceller with its residual-echo gate on a guide-like far end: a new pitch every 0.6 s,
// each one meeting a part of the adaptive filter that has not learned it yet.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include "core/echo/echo_canceller.h"
#include "sung_signal.h"

namespace larkline {
namespace {

constexpr std::size_t kBlock = EchoCanceller::kBlock;
constexpr int kRate = EchoCanceller::kRate;
constexpr std::size_t kChunk = 2048;  // what the silence gate judges at a time

// Notes with a few harmonics and soft edges, as the reference-tone synthesizer plays them.
std::vector<float> guide(const std::vector<int>& midi, double noteSeconds) {
  const auto noteLength = static_cast<std::size_t>(noteSeconds * kRate);
  std::vector<float> x(midi.size() * noteLength, 0.0f);
  for (std::size_t k = 0; k < midi.size(); ++k) {
    const double hz = 440.0 * std::exp2((midi[k] - 69) / 12.0);
    for (std::size_t i = 0; i < noteLength; ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double edge = std::min({1.0, t / 0.01, (noteSeconds - t) / 0.01});
      double v = 0.0;
      for (int h = 1; h <= 4; ++h) v += std::sin(2.0 * std::numbers::pi * hz * h * t) / (h * h);
      x[k * noteLength + i] = static_cast<float>(0.3 * edge * v);
    }
  }
  return x;
}

double levelDb(std::span<const float> x) {
  double sum = 0.0;
  for (const float v : x) sum += static_cast<double>(v) * v;
  return 10.0 * std::log10(sum / static_cast<double>(x.size()) + 1e-20);
}

// The gate alone on the filter's output (the suppressor, tested on its own, is off).
std::vector<float> cancel(const std::vector<float>& far, const std::vector<float>& mic, bool gate) {
  EchoCanceller::Settings settings;
  settings.gate.enabled = gate;
  settings.suppressor.enabled = false;
  EchoCanceller canceller(settings);
  canceller.observeTiming(0, 0);
  std::vector<float> out;
  const auto sink = [&out](std::span<const float> b) { out.insert(out.end(), b.begin(), b.end()); };
  std::int64_t now = 0;
  for (std::size_t i = 0; i + kBlock <= mic.size(); i += kBlock, now += 10000) {
    canceller.feedFar(std::span(far).subspan(i, kBlock));
    canceller.feedNear(std::span(mic).subspan(i, kBlock), now, sink);
  }
  return out;
}

// Chunks (from 0.5 s on) loud enough for the detector at the default input threshold (-55 dB).
int audibleChunks(const std::vector<float>& x) {
  int audible = 0;
  for (std::size_t from = kRate / 2; from + kChunk <= x.size(); from += kChunk)
    audible += levelDb(std::span(x).subspan(from, kChunk)) >= -55.0 ? 1 : 0;
  return audible;
}

const std::vector<int> kNotes{72, 76, 79, 74, 77, 81, 72, 84, 79, 76};

TEST(ResidualEchoGate, AGuideHeardThroughTheSpeakerLeavesNothingTheDetectorWouldHear) {
  const std::vector<float> far = guide(kNotes, 0.6);
  const std::size_t delay = 60 * kRate / 1000;
  std::vector<float> mic(far.size(), 0.0f);
  for (std::size_t i = delay; i < mic.size(); ++i) mic[i] = 0.7f * far[i - delay];
  const int withoutGate = audibleChunks(cancel(far, mic, false));
  const int withGate = audibleChunks(cancel(far, mic, true));
  // Without the gate the filter's unlearned pitches pass: the measure sees them.
  EXPECT_GT(withoutGate, 10);
  EXPECT_EQ(withGate, 0) << "without the gate: " << withoutGate;
}

// A singer over the guide, at other pitches: the gate stays open and takes nothing from what
// the filter leaves (the filter's own double-talk handling aside, which the gate does not touch).
TEST(ResidualEchoGate, ASingerAtOtherPitchesThanTheGuideIsKept) {
  const std::vector<float> far = guide(kNotes, 0.6);
  const std::vector<float> singer = glidingVoice(far.size(), 196.0, 0.3, 0.1);
  const std::size_t delay = 60 * kRate / 1000;
  std::vector<float> mic = singer;
  for (std::size_t i = delay; i < mic.size(); ++i) mic[i] += 0.7f * far[i - delay];
  const std::vector<float> gated = cancel(far, mic, true);
  const std::vector<float> open = cancel(far, mic, false);
  ASSERT_EQ(gated.size(), open.size());
  for (std::size_t from = kRate / 2; from + kChunk <= gated.size(); from += kChunk) {
    const double loss =
        levelDb(std::span(open).subspan(from, kChunk)) - levelDb(std::span(gated).subspan(from, kChunk));
    EXPECT_LE(loss, 0.5) << "chunk at " << from;
  }
}

// A speaker that comes back 20 dB down: once the gate has learned that from the guide alone, a
// singer on the guide's very notes, well above its echo, keeps the gate open; the echo alone
// still closes it.
TEST(ResidualEchoGate, ASingerOnTheGuidesPitchLouderThanItsEchoIsKeptOnceTheCouplingIsLearned) {
  const std::vector<float> far = guide(kNotes, 0.6);
  const std::size_t delay = 60 * kRate / 1000;
  const std::size_t singerFrom = 3 * kRate;
  std::vector<float> echoOnly(far.size(), 0.0f);
  for (std::size_t i = delay; i < far.size(); ++i) echoOnly[i] = 0.1f * far[i - delay];
  // The guide's notes with a singer's vibrato, about 20 dB above their echo.
  std::vector<float> mic = echoOnly;
  const auto noteLength = static_cast<std::size_t>(0.6 * kRate);
  double phase = 0.0;
  for (std::size_t i = singerFrom; i < far.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double hz = 440.0 * std::exp2((kNotes[i / noteLength] - 69) / 12.0 +
                                        0.4 / 12.0 * std::sin(2.0 * std::numbers::pi * 5.5 * t));
    phase += 2.0 * std::numbers::pi * hz / kRate;
    mic[i] += static_cast<float>(0.3 * std::sin(phase));
  }
  const std::vector<float> gated = cancel(far, mic, true);
  const std::vector<float> open = cancel(far, mic, false);
  for (std::size_t from = singerFrom + kRate / 2; from + kChunk <= gated.size(); from += kChunk) {
    const double loss =
        levelDb(std::span(open).subspan(from, kChunk)) - levelDb(std::span(gated).subspan(from, kChunk));
    EXPECT_LE(loss, 0.5) << "chunk at " << from;
  }
  EXPECT_EQ(audibleChunks(cancel(far, echoOnly, true)), 0);
}

}  // namespace
}  // namespace larkline
