#include "core/analysis/offline_analysis.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "core/gate/silence_gate.h"

namespace larkline {
namespace {

// Reports each block as frames whose hz is the block's first sample x 1000 and whose
// confidence is its length, so a test can tell which samples reached which request.
class EchoDetector final : public ChunkDetector {
 public:
  explicit EchoDetector(std::atomic<int>& calls) : calls_(calls) {}
  std::vector<PitchFrame> detect(std::span<const float> samples, double chunkStartTime) override {
    ++calls_;
    std::vector<PitchFrame> frames;
    for (std::size_t u = 0; u < samples.size() / kFrameHop; ++u) {
      frames.push_back({samples[0] * 1000.0, static_cast<double>(samples.size()), true,
                        frameTimestamp(chunkStartTime, u)});
    }
    return frames;
  }

 private:
  std::atomic<int>& calls_;
};

// Chunk k is filled with the level 0.1 x (k + 1), or silence for the listed chunks.
std::vector<float> steppedSignal(std::size_t length, std::initializer_list<std::size_t> silentChunks = {}) {
  std::vector<float> samples(length);
  for (std::size_t i = 0; i < length; ++i) {
    const std::size_t chunk = i / kChunkLength;
    const bool silent = std::find(silentChunks.begin(), silentChunks.end(), chunk) != silentChunks.end();
    samples[i] = silent ? 0.0F : 0.1F * static_cast<float>(chunk + 1);
  }
  return samples;
}

struct Run {
  std::vector<PitchFrame> frames;
  int detectorCalls = 0;
};

Run analyze(std::span<const float> samples, int threads, double thresholdDb = -55) {
  std::atomic<int> calls{0};
  Run run;
  run.frames = analyzeRecording(samples, {thresholdDb, threads},
                                [&] { return std::make_unique<EchoDetector>(calls); });
  run.detectorCalls = calls;
  return run;
}

TEST(OfflineAnalysis, CutsChunksFromSampleZeroAndKeepsATailOfAtLeastOneHop) {
  struct Case {
    std::size_t samples;
    std::size_t chunks;
    std::size_t frames;
  };
  const Case cases[] = {
      {0, 0, 0},    {255, 0, 0},   {256, 1, 1},   {2048, 1, 8},   {2303, 1, 8},
      {2304, 2, 9}, {4351, 2, 16}, {5000, 3, 19}, {16000, 8, 62}, {2048 * 10, 10, 80},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chunkCountFor(c.samples), c.chunks) << c.samples;
    const auto run = analyze(steppedSignal(c.samples), 1);
    EXPECT_EQ(run.frames.size(), c.frames) << c.samples;
    EXPECT_EQ(static_cast<std::size_t>(run.detectorCalls), c.chunks) << c.samples;
  }
}

TEST(OfflineAnalysis, EachChunkReachesTheDetectorWithItsOwnSamplesAndStartTime) {
  const auto run = analyze(steppedSignal(5000), 1);
  ASSERT_EQ(run.frames.size(), 19U);
  EXPECT_NEAR(run.frames[0].hz, 100, 1e-4);
  EXPECT_NEAR(run.frames[8].hz, 200, 1e-4);
  EXPECT_NEAR(run.frames[16].hz, 300, 1e-4);
  EXPECT_EQ(run.frames[16].confidence, 5000 - 4096);  // the short tail is analysed as it is
  for (std::size_t j = 0; j < run.frames.size(); ++j) {
    // One 16 ms grid over the whole file.
    EXPECT_DOUBLE_EQ(run.frames[j].timestamp, (256.0 * static_cast<double>(j) + 127.5) / 16000) << j;
  }
}

TEST(OfflineAnalysis, ChunksStrictlyBelowTheThresholdBecomeGateFrames) {
  const auto samples = steppedSignal(2048 * 3, {1});
  const auto run = analyze(samples, 1);
  EXPECT_EQ(run.detectorCalls, 2);
  ASSERT_EQ(run.frames.size(), 24U);
  for (std::size_t j = 8; j < 16; ++j) {
    EXPECT_EQ(run.frames[j].hz, 0.0);
    EXPECT_FALSE(run.frames[j].voiced);
  }
  // A chunk exactly at the threshold is analysed: the first chunk's level is its own threshold.
  const double firstLevel = chunkLevelDb(std::span(samples).first(2048));
  EXPECT_EQ(analyze(std::span(samples).first(2048), 1, firstLevel).detectorCalls, 1);
  EXPECT_EQ(analyze(std::span(samples).first(2048), 1, std::nextafter(firstLevel, 0.0)).detectorCalls, 0);
}

TEST(OfflineAnalysis, ThreadsChangeNothingInTheResult) {
  const auto samples = steppedSignal(2048 * 37 + 700, {3, 4, 20});
  const auto single = analyze(samples, 1);
  for (const int threads : {2, 3, 8}) {
    const auto parallel = analyze(samples, threads);
    EXPECT_EQ(parallel.frames, single.frames) << threads;
    EXPECT_EQ(parallel.detectorCalls, single.detectorCalls) << threads;
  }
}

TEST(OfflineAnalysis, ReportsProgressUpToTheTotal) {
  const auto samples = steppedSignal(2048 * 5);
  std::vector<std::size_t> seen;
  std::atomic<int> calls{0};
  analyzeRecording(
      samples, {}, [&] { return std::make_unique<EchoDetector>(calls); },
      [&](std::size_t done, std::size_t total) {
        EXPECT_EQ(total, 5U);
        seen.push_back(done);
      });
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 5U);
}

}  // namespace
}  // namespace larkline
