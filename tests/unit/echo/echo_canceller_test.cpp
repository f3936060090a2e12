#include "core/echo/echo_canceller.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "sung_signal.h"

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

double power(const std::vector<float>& x, std::size_t from, std::size_t to) {
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
  return sum / static_cast<double>(to - from);
}

double db(double num, double den) { return 10.0 * std::log10(num / den); }

// Collects the cleaned near end in order.
struct Cleaned {
  std::vector<float> samples;
  auto sink() {
    return
        [this](std::span<const float> block) { samples.insert(samples.end(), block.begin(), block.end()); };
  }
};

// Feeds far and near block by block at a steady pace, as the capture does (reference first),
// the two streams having started together, and returns the cleaned near end.
std::vector<float> runThrough(EchoCanceller& canceller, const std::vector<float>& far,
                              const std::vector<float>& near, std::int64_t nearStartUs = 0) {
  canceller.observeTiming(nearStartUs, 0);
  Cleaned out;
  std::int64_t now = 0;
  for (std::size_t i = 0; i + kBlock <= near.size(); i += kBlock, now += 10000) {
    if (!far.empty()) canceller.feedFar(std::span(far).subspan(i, kBlock));
    canceller.feedNear(std::span(near).subspan(i, kBlock), now, out.sink());
  }
  canceller.drain(now + 1000000, out.sink());
  return out.samples;
}

struct EchoCase {
  const char* name;
  double toneHz;
  std::chrono::milliseconds echoDelay;  // from the reference to its echo in the microphone
  std::chrono::milliseconds nearStart;  // when the timing says the near end started
  std::chrono::milliseconds lead;
};

class DelayedEcho : public ::testing::TestWithParam<EchoCase> {};

TEST_P(DelayedEcho, ToneIsSuppressedBy25DbAfterTwoSeconds) {
  const EchoCase& c = GetParam();
  const std::size_t n = 6 * kRate;
  const std::vector<float> far = tone(c.toneHz, 0.5f, n);
  const std::size_t delay = static_cast<std::size_t>(c.echoDelay.count()) * kRate / 1000;
  std::vector<float> mic(n, 0.0f);
  for (std::size_t i = delay; i < n; ++i) mic[i] = 0.7f * far[i - delay];

  EchoCanceller::Settings settings;
  settings.lead = c.lead;
  EchoCanceller canceller(settings);
  const std::vector<float> out =
      runThrough(canceller, far, mic, std::chrono::microseconds(c.nearStart).count());
  ASSERT_EQ(out.size(), n);
  EXPECT_GE(db(power(mic, 2 * kRate, n), power(out, 2 * kRate, n)), 25.0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(EchoCanceller, DelayedEcho,
                         ::testing::Values(EchoCase{"no delay, no lead", 440.0, 0ms, 0ms, 0ms},
                                           EchoCase{"60 ms loop", 1108.73, 60ms, 0ms, 20ms},
                                           EchoCase{"low tone, 60 ms", 110.0, 60ms, 0ms, 20ms},
                                           EchoCase{"longer than the tail, placed by the timing", 660.0,
                                                    300ms, -250ms, 20ms}),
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
  const std::vector<float> singer = glidingVoice(n, 220.0, 0.5, 0.2);
  std::vector<float> mic = singer;
  for (std::size_t i = delay; i < n; ++i) mic[i] += 0.7f * far[i - delay];

  EchoCanceller withEcho;
  const std::vector<float> out = runThrough(withEcho, far, mic);
  EchoCanceller singerAlone;
  const std::vector<float> clean = runThrough(singerAlone, std::vector<float>(n), singer);
  ASSERT_EQ(out.size(), n);
  ASSERT_EQ(clean.size(), n);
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
    ASSERT_EQ(out.size(), n);
    // Each partial keeps its level; only DC removal turns their phases a little.
    for (const double hz : kPartials) {
      EXPECT_NEAR(db(tonePower(out, kRate, n, hz), tonePower(singer, kRate, n, hz)), 0.0, 0.5)
          << hz << " Hz, silent reference: " << silentReference;
    }
  }
}

// What is timed against the raw microphone (the guide's latency) is corrected by kAddedDelay:
// it must be how late the cleaned signal really is.
TEST(EchoCanceller, TheCleanedSignalLagsTheMicrophoneByTheAddedDelay) {
  const std::size_t n = kRate;
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> uniform(-0.3f, 0.3f);
  std::vector<float> noise(n);
  for (float& x : noise) x = uniform(gen);
  EchoCanceller canceller;
  const std::vector<float> out = runThrough(canceller, std::vector<float>(n), noise);
  ASSERT_EQ(out.size(), n);
  std::size_t bestLag = 0;
  double best = 0.0;
  for (std::size_t lag = 0; lag <= 4 * kBlock; ++lag) {
    double sum = 0.0;
    for (std::size_t i = lag; i < n; ++i) sum += static_cast<double>(out[i]) * noise[i - lag];
    if (sum > best) {
      best = sum;
      bestLag = lag;
    }
  }
  EXPECT_EQ(bestLag, EchoCanceller::kAddedDelay);
  EXPECT_DOUBLE_EQ(EchoCanceller::kAddedDelaySeconds, static_cast<double>(bestLag) / kRate);
}

TEST(EchoCanceller, SilenceInSilenceOut) {
  const std::size_t n = 2 * kRate;
  EchoCanceller canceller;
  const std::vector<float> out = runThrough(canceller, std::vector<float>(n), std::vector<float>(n));
  ASSERT_EQ(out.size(), n);
  for (const float x : out) ASSERT_EQ(x, 0.0f);
}

TEST(EchoCanceller, OddInputsGiveFiniteOutputAndTheCancellerRecovers) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  EchoCanceller canceller;
  canceller.observeTiming(0, 0);
  std::vector<float> odd(kBlock);
  for (std::size_t i = 0; i < kBlock; ++i) odd[i] = std::array{kNan, kInf, -kInf, 1e30f, -1e30f, 0.0f}[i % 6];
  Cleaned got;
  for (int round = 0; round < 50; ++round) {
    canceller.feedFar(odd);
    canceller.feedNear(odd, round * 10000, got.sink());
  }
  canceller.drain(1000000, got.sink());
  ASSERT_EQ(got.samples.size(), 50 * kBlock);
  for (const float x : got.samples) {
    ASSERT_TRUE(std::isfinite(x));
    ASSERT_LE(std::abs(x), 1.0f);
  }
  // Afterwards an ordinary echo is still cancelled.
  canceller.reset();
  const std::size_t n = 5 * kRate;
  const std::vector<float> far = tone(440.0, 0.5f, n);
  std::vector<float> mic(n, 0.0f);
  for (std::size_t i = 480; i < n; ++i) mic[i] = 0.7f * far[i - 480];
  const std::vector<float> out = runThrough(canceller, far, mic);
  ASSERT_EQ(out.size(), n);
  EXPECT_GE(db(power(mic, 2 * kRate, n), power(out, 2 * kRate, n)), 25.0);
}

TEST(EchoCanceller, ANearBlockOfTheWrongSizeIsIgnored) {
  EchoCanceller canceller;
  canceller.observeTiming(0, 0);
  Cleaned got;
  canceller.feedNear(tone(300.0, 0.3f, kBlock - 1), 0, got.sink());
  EXPECT_TRUE(got.samples.empty());
  EXPECT_EQ(canceller.heldNear(), 0u);
}

TEST(EchoCanceller, UntilTheTimingIsKnownTheNearEndPassesUnchanged) {
  EchoCanceller canceller;
  const std::vector<float> near = tone(300.0, 0.3f, 10 * kBlock);
  Cleaned got;
  for (std::size_t i = 0; i < near.size(); i += kBlock) {
    canceller.feedFar(tone(440.0, 0.5f, kBlock));
    canceller.feedNear(std::span(near).subspan(i, kBlock), 0, got.sink());
  }
  EXPECT_FALSE(canceller.aligned());
  EXPECT_EQ(got.samples, near);
}

// A busy machine stalls the main loop; the two streams then deliver what piled up in bursts,
// in either order, or in pieces of uneven size. Whatever the order, the far end meets the near
// end it was captured with: near blocks wait for their far end, and the tone stays suppressed
// in every block, bursts included, with nothing lost or reordered.
TEST(EchoCanceller, StallsAndBurstsInAnyOrderKeepTheToneSuppressedThroughout) {
  struct BurstCase {
    const char* name;
    std::size_t stallBlocks;  // piled up at each stall
    bool farFirst;            // which stream the main loop serves first after a stall
    std::size_t farPiece;     // the reference's delivery size, in samples
  };
  const BurstCase cases[] = {{"150 ms stalls, reference first", 15, true, kBlock},
                             {"150 ms stalls, microphone first", 15, false, kBlock},
                             {"400 ms stalls, microphone first", 40, false, kBlock},
                             {"no stalls, reference in 23 ms pieces", 0, true, 368}};
  for (const BurstCase& c : cases) {
    const std::size_t n = 10 * kRate;
    const std::vector<float> far = tone(1108.73, 0.5f, n);
    const std::size_t delay = 60 * kRate / 1000;
    std::vector<float> mic(n, 0.0f);
    for (std::size_t i = delay; i < n; ++i) mic[i] = 0.7f * far[i - delay];
    EchoCanceller canceller;
    canceller.observeTiming(0, 0);
    Cleaned got;
    std::size_t farFed = 0;
    // The reference delivers whole pieces of what has been captured by then.
    const auto feedFarUpTo = [&](std::size_t end) {
      while (farFed + c.farPiece <= end) {
        canceller.feedFar(std::span(far).subspan(farFed, c.farPiece));
        farFed += c.farPiece;
      }
    };
    constexpr std::size_t kEvery = 70;  // a stall every 0.7 s
    const std::size_t blocks = n / kBlock;
    std::int64_t now = 0;
    for (std::size_t b = 0; b < blocks;) {
      const bool stall = c.stallBlocks > 0 && b % kEvery == kEvery - 1 && b + c.stallBlocks <= blocks;
      const std::size_t count = stall ? c.stallBlocks : 1;
      if (stall) now += static_cast<std::int64_t>(count) * 10000;  // the loop slept meanwhile
      const auto nearPass = [&] {
        for (std::size_t k = b; k < b + count; ++k)
          canceller.feedNear(std::span(mic).subspan(k * kBlock, kBlock), now, got.sink());
      };
      const auto farPass = [&] {
        feedFarUpTo((b + count) * kBlock);
        canceller.drain(now, got.sink());
      };
      if (!stall || c.farFirst) {
        farPass();
        nearPass();
      } else {
        nearPass();
        farPass();
      }
      b += count;
      if (!stall) now += 10000;
    }
    canceller.drain(now + 1000000, got.sink());
    ASSERT_EQ(got.samples.size(), blocks * kBlock) << c.name;
    EXPECT_EQ(canceller.paddedFar(), 0u) << c.name;
    // Every 100 ms window from 2 s on, not only the whole.
    double worst = 1e9;
    for (std::size_t from = 2 * kRate; from + kRate / 10 <= got.samples.size(); from += kRate / 10)
      worst = std::min(worst,
                       db(power(mic, from, from + kRate / 10), power(got.samples, from, from + kRate / 10)));
    EXPECT_GE(worst, 25.0) << c.name;
  }
}

// A reference that stops delivering does not hold the microphone back for longer than maxWait:
// its blocks then go on without their far end.
TEST(EchoCanceller, ANearBlockWaitsForItsFarEndAtMostMaxWait) {
  EchoCanceller::Settings settings;
  settings.maxWait = 60ms;
  EchoCanceller canceller(settings);
  canceller.observeTiming(0, 0);
  const std::vector<float> near = tone(300.0, 0.3f, kBlock);
  Cleaned got;
  // The first three blocks' far ends (the lead pairs block k with far samples from 160 k - 320).
  canceller.feedFar(std::vector<float>(200, 0.0f));
  canceller.feedNear(near, 0, got.sink());
  canceller.feedNear(near, 10000, got.sink());
  canceller.feedNear(near, 20000, got.sink());
  canceller.feedNear(near, 30000, got.sink());
  EXPECT_EQ(got.samples.size(), 3 * kBlock);  // the fourth waits
  canceller.drain(80000, got.sink());
  EXPECT_EQ(got.samples.size(), 3 * kBlock);
  canceller.drain(90001, got.sink());
  EXPECT_EQ(got.samples.size(), 4 * kBlock);
  EXPECT_GT(canceller.paddedFar(), 0u);
  EXPECT_EQ(canceller.waitedBlocks(), 1u);
  EXPECT_EQ(canceller.longestWaitUs(), 60001);
}

// After its first snapshots (which may be stale) have settled, the pairing follows the streams'
// timing only when it moves for good (two clocks drifting apart, samples lost), not with the
// wander of its snapshots.
TEST(EchoCanceller, ThePairingMovesOnlyWhenTheTimingStaysAway) {
  struct TimingCase {
    const char* name;
    std::vector<std::int64_t> nearStartUs;  // one observation per 10 ms block
    std::uint64_t reseeks;
    std::int64_t finalUs;  // what the pairing ends on
  };
  std::vector<std::int64_t> jitter, stale, moved, brief;
  for (int i = 0; i < 500; ++i) {
    jitter.push_back((i % 3 - 1) * 4000 + 300000);
    stale.push_back(i < 40 ? 19000 : 500);
    moved.push_back(i < 200 ? 0 : 45000);
    brief.push_back(i >= 200 && i < 250 ? 45000 : 0);
  }
  const TimingCase cases[] = {{"jitter of 4 ms (ends on the last settling one)", jitter, 0, 304000},
                              {"a stale first snapshot", stale, 0, 500},
                              {"a move of 45 ms", moved, 1, 45000},
                              {"a 0.5 s excursion", brief, 0, 0}};
  for (const TimingCase& c : cases) {
    EchoCanceller canceller;
    Cleaned got;
    const std::vector<float> block(kBlock, 0.0f);
    for (std::size_t i = 0; i < c.nearStartUs.size(); ++i) {
      canceller.observeTiming(c.nearStartUs[i], 0);
      canceller.feedFar(block);
      canceller.feedNear(block, static_cast<std::int64_t>(i) * 10000, got.sink());
    }
    EXPECT_EQ(canceller.reseeks(), c.reseeks) << c.name;
    const std::int64_t lead = 20 * kRate / 1000;
    EXPECT_EQ(canceller.offset(), c.finalUs * kRate / 1000000 - lead) << c.name;
  }
}

}  // namespace
}  // namespace larkline
