#include "core/echo/echo_canceller.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace larkline {
namespace {

using namespace std::chrono_literals;
constexpr std::size_t kBlock = EchoCanceller::kBlock;
constexpr int kRate = EchoCanceller::kRate;

std::vector<float> tone(double hz, float amplitude, std::size_t n) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i)
    x[i] = amplitude *
           static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate));
  return x;
}

// A sung-like near end: a gliding fundamental with a few harmonics.
std::vector<float> voice(std::size_t n) {
  std::vector<float> x(n);
  double phase = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double hz =
        220.0 * std::pow(2.0, 0.5 * std::sin(2.0 * std::numbers::pi * 0.3 * static_cast<double>(i) / kRate));
    phase += 2.0 * std::numbers::pi * hz / kRate;
    x[i] =
        static_cast<float>(0.2 * std::sin(phase) + 0.08 * std::sin(2 * phase) + 0.04 * std::sin(3 * phase));
  }
  return x;
}

double power(const std::vector<float>& x, std::size_t from, std::size_t to) {
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
  return sum / static_cast<double>(to - from);
}

double db(double num, double den) { return 10.0 * std::log10(num / den); }

// Feeds far and near block by block, as the capture does (reference first), and returns the
// cleaned near end.
std::vector<float> runThrough(EchoCanceller& canceller, const std::vector<float>& far,
                              const std::vector<float>& near) {
  std::vector<float> out = near;
  for (std::size_t i = 0; i + kBlock <= out.size(); i += kBlock) {
    if (!far.empty()) canceller.feedFar(std::span(far).subspan(i, kBlock));
    canceller.process(std::span(out).subspan(i, kBlock));
  }
  return out;
}

struct EchoCase {
  const char* name;
  double toneHz;
  std::chrono::milliseconds echoDelay;      // from the reference to its echo in the microphone
  std::chrono::milliseconds reportedDelay;  // what the streams' latencies tell the canceller
};

class DelayedEcho : public ::testing::TestWithParam<EchoCase> {};

TEST_P(DelayedEcho, ToneIsSuppressedBy25DbAfterTwoSeconds) {
  const EchoCase& c = GetParam();
  const std::size_t n = 6 * kRate;
  const std::vector<float> far = tone(c.toneHz, 0.5f, n);
  const std::size_t delay = static_cast<std::size_t>(c.echoDelay.count()) * kRate / 1000;
  std::vector<float> mic(n, 0.0f);
  for (std::size_t i = delay; i < n; ++i) mic[i] = 0.7f * far[i - delay];

  EchoCanceller canceller;
  canceller.setDelay(c.reportedDelay);
  const std::vector<float> out = runThrough(canceller, far, mic);
  EXPECT_GE(db(power(mic, 2 * kRate, n), power(out, 2 * kRate, n)), 25.0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(EchoCanceller, DelayedEcho,
                         ::testing::Values(EchoCase{"no delay", 440.0, 0ms, 0ms},
                                           EchoCase{"60 ms loop", 1108.73, 60ms, 0ms},
                                           EchoCase{"low tone, 60 ms", 110.0, 60ms, 0ms},
                                           EchoCase{"longer than the tail, told", 660.0, 300ms, 250ms}),
                         [](const auto& testInfo) {
                           std::string name = testInfo.param.name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// Goertzel power at one frequency, averaged over 1 s windows.
double tonePower(const std::vector<float>& x, std::size_t from, std::size_t to, double hz) {
  const double coeff = 2.0 * std::cos(2.0 * std::numbers::pi * hz / kRate);
  double total = 0.0;
  int windows = 0;
  for (std::size_t start = from; start + kRate <= to; start += kRate, ++windows) {
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = start; i < start + kRate; ++i) {
      const double s0 = x[i] + coeff * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    total += s1 * s1 + s2 * s2 - coeff * s1 * s2;
  }
  return total / windows;
}

// The canceller's fixed input filtering (it takes out DC, which turns phases a little) is not
// echo: the singer's own output with no echo is the yardstick for what the echo leaves behind.
TEST(EchoCanceller, SingerAndEchoTogetherKeepTheSingerAndLoseTheTone) {
  constexpr double kToneHz = 1108.73;
  const std::size_t n = 6 * kRate;
  const std::size_t delay = 60 * kRate / 1000;
  const std::vector<float> far = tone(kToneHz, 0.5f, n);
  const std::vector<float> singer = voice(n);
  std::vector<float> mic = singer;
  for (std::size_t i = delay; i < n; ++i) mic[i] += 0.7f * far[i - delay];

  EchoCanceller withEcho;
  const std::vector<float> out = runThrough(withEcho, far, mic);
  EchoCanceller singerAlone;
  const std::vector<float> clean = runThrough(singerAlone, std::vector<float>(n), singer);
  std::vector<float> residual(n);
  for (std::size_t i = 0; i < n; ++i) residual[i] = out[i] - clean[i];
  EXPECT_GE(db(tonePower(mic, 2 * kRate, n, kToneHz), tonePower(out, 2 * kRate, n, kToneHz)), 25.0);
  // While both sound the filter wanders a little: the singer stays 10 dB above what the echo
  // leaves and changes (bench/echo measures 13.5 dB on a real melody).
  EXPECT_GE(db(power(clean, 2 * kRate, n), power(residual, 2 * kRate, n)), 10.0);
}

TEST(EchoCanceller, WithoutAFarEndTheNearEndPassesNearlyUnchanged) {
  const std::size_t n = 3 * kRate;
  constexpr std::array kPartials{220.0, 440.0, 660.0};
  std::vector<float> singer(n, 0.0f);
  for (const double hz : kPartials) {
    const std::vector<float> partial = tone(hz, 0.15f, n);
    for (std::size_t i = 0; i < n; ++i) singer[i] += partial[i];
  }
  for (const bool silentReference : {false, true}) {
    EchoCanceller canceller;
    const std::vector<float> out =
        runThrough(canceller, silentReference ? std::vector<float>(n) : std::vector<float>{}, singer);
    // Each partial keeps its level; only DC removal turns their phases a little.
    for (const double hz : kPartials) {
      EXPECT_NEAR(db(tonePower(out, kRate, n, hz), tonePower(singer, kRate, n, hz)), 0.0, 0.5)
          << hz << " Hz, silent reference: " << silentReference;
    }
  }
}

TEST(EchoCanceller, SilenceInSilenceOut) {
  const std::size_t n = 2 * kRate;
  EchoCanceller canceller;
  const std::vector<float> out = runThrough(canceller, std::vector<float>(n), std::vector<float>(n));
  for (const float x : out) ASSERT_EQ(x, 0.0f);
}

TEST(EchoCanceller, OddInputsGiveFiniteOutputAndTheCancellerRecovers) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  EchoCanceller canceller;
  std::vector<float> odd(kBlock);
  for (std::size_t i = 0; i < kBlock; ++i) odd[i] = std::array{kNan, kInf, -kInf, 1e30f, -1e30f, 0.0f}[i % 6];
  for (int round = 0; round < 50; ++round) {
    canceller.feedFar(odd);
    std::vector<float> near = odd;
    canceller.process(near);
    for (const float x : near) {
      ASSERT_TRUE(std::isfinite(x));
      ASSERT_LE(std::abs(x), 1.0f);
    }
  }
  // Afterwards an ordinary echo is still cancelled.
  canceller.reset();
  const std::size_t n = 5 * kRate;
  const std::vector<float> far = tone(440.0, 0.5f, n);
  std::vector<float> mic(n, 0.0f);
  for (std::size_t i = 480; i < n; ++i) mic[i] = 0.7f * far[i - 480];
  const std::vector<float> out = runThrough(canceller, far, mic);
  EXPECT_GE(db(power(mic, 2 * kRate, n), power(out, 2 * kRate, n)), 25.0);
}

TEST(EchoCanceller, WrongBlockSizeIsLeftAlone) {
  EchoCanceller canceller;
  canceller.feedFar(tone(440.0, 0.5f, kBlock));
  std::vector<float> shortBlock = tone(300.0, 0.3f, kBlock - 1);
  const std::vector<float> before = shortBlock;
  canceller.process(shortBlock);
  EXPECT_EQ(shortBlock, before);
  EXPECT_EQ(canceller.queuedFar(), kBlock);
}

// The far queue follows the two streams' relative pace: a reference that delivers more than the
// microphone is cut back to the delay, one that delivers less is padded, one that stalls and
// then bursts does not push the echo out of the filter's reach.
TEST(EchoCanceller, FarQueueStaysNearTheDelayWhateverThePace) {
  struct PaceCase {
    const char* name;
    int farBlocksPerTenNear;
  };
  for (const PaceCase c :
       {PaceCase{"faster reference", 11}, PaceCase{"slower reference", 9}, PaceCase{"same pace", 10}}) {
    EchoCanceller canceller;
    canceller.setDelay(30ms);
    const std::vector<float> block = tone(500.0, 0.3f, kBlock);
    std::size_t worst = 0;
    for (int round = 0; round < 200; ++round) {
      for (int k = 0; k < c.farBlocksPerTenNear; ++k) canceller.feedFar(block);
      for (int k = 0; k < 10; ++k) {
        std::vector<float> near = block;
        canceller.process(near);
        worst = std::max(worst, canceller.queuedFar());
      }
    }
    // Delay (480) + one block + slack (640) + the ten blocks fed at once.
    EXPECT_LE(worst, 480 + kBlock + 640 + 10 * kBlock) << c.name;
    if (c.farBlocksPerTenNear > 10) {
      EXPECT_GT(canceller.droppedFar(), 0u) << c.name;
    }
    if (c.farBlocksPerTenNear < 10) {
      EXPECT_GT(canceller.paddedFar(), 0u) << c.name;
    }
  }
}

TEST(EchoCanceller, DelayIsClampedToWhatTheQueueHolds) {
  EchoCanceller canceller;
  canceller.setDelay(40ms);
  EXPECT_EQ(canceller.delay(), 40ms);
  canceller.setDelay(std::chrono::seconds(10));
  EXPECT_LT(canceller.delay(), 1s);
  canceller.setDelay(-5ms);
  EXPECT_EQ(canceller.delay(), 0ms);
}

}  // namespace
}  // namespace larkline
