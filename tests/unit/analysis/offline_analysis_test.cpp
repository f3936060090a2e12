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

// Frames whose class distribution peaks on a slow scale, with an octave spike every 37th frame,
// so that decoding changes something; the distribution of frame u of a chunk at t is a
// function of t and u alone, so any thread gives the same.
class ScaleDetector final : public ChunkDetector {
 public:
  static constexpr std::size_t kClasses = 200;

  static PitchClasses classes() {
    PitchClasses c;
    for (std::size_t i = 0; i < kClasses; ++i)
      c.centresHz.push_back(46.875 * std::exp2(33.0 * static_cast<double>(i) / 1200.0));
    c.halfWidth = 9;
    c.epsilon = 1e-8;
    return c;
  }

  std::vector<PitchFrame> detect(std::span<const float> samples, double chunkStartTime) override {
    const std::size_t count = samples.size() / kFrameHop;
    probabilities_.assign(count * kClasses, 0.0F);
    std::vector<PitchFrame> frames;
    for (std::size_t u = 0; u < count; ++u) {
      const double t = frameTimestamp(chunkStartTime, u);
      const auto frameIndex = static_cast<std::size_t>(std::lround((t - 0.0079688) / 0.016));
      const std::size_t note = 60 + (frameIndex / 40) % 30;
      const std::size_t peak = frameIndex % 37 == 0 ? note + 36 : note;
      float* p = probabilities_.data() + u * kClasses;
      p[note] = 0.3F;
      p[peak] += 0.5F;
      p[note + 1] += 0.1F;
      p[note - 1] += 0.1F;
      frames.push_back({classes().pitchAround({p, kClasses}, peak), 0.8, true, t});
    }
    return frames;
  }
  std::span<const float> classProbabilities(std::size_t frame) const override {
    return std::span<const float>(probabilities_).subspan(frame * kClasses, kClasses);
  }

 private:
  std::vector<float> probabilities_;
};

TEST(OfflineAnalysis, SmoothingDecodesTheWholeFileAcrossBlocksAndThreadsAlike) {
  // 700 chunks: more than two decoding blocks, with gate chunks inside.
  const auto samples = steppedSignal(2048 * 700, {100, 255, 256, 600});
  const PitchPathOptions path{.confidenceThreshold = 0.4, .lagFrames = kWholePhraseLag};
  // Gate chunks where the stepped signal is silent; every other chunk is analysed.
  OfflineAnalysisOptions options{.inputThresholdDb = -200};
  options.smoothing = OfflineAnalysisOptions::Smoothing{ScaleDetector::classes(), path};

  // The same frames and distributions decoded in one go, without any blocks.
  ScaleDetector direct;
  PitchPathDecoder decoder(ScaleDetector::classes(), path);
  std::vector<PitchFrame> expected;
  std::size_t spikes = 0;
  for (std::size_t k = 0; k < 700; ++k) {
    const auto chunk = std::span<const float>(samples).subspan(k * 2048, 2048);
    const double start = static_cast<double>(k) * 2048 / kSampleRateHz;
    if (chunkLevelDb(chunk) < options.inputThresholdDb) {
      for (const auto& f : gateFrames(2048, start)) decoder.push(f, {}, expected);
      continue;
    }
    const auto frames = direct.detect(chunk, start);
    for (std::size_t u = 0; u < frames.size(); ++u)
      decoder.push(frames[u], direct.classProbabilities(u), expected);
  }
  decoder.flush(expected);

  const auto analyzeWith = [&](int threads) {
    options.threads = threads;
    return analyzeRecording(samples, options, [] { return std::make_unique<ScaleDetector>(); });
  };
  const auto plain =
      analyzeRecording(samples, {.inputThresholdDb = -200}, [] { return std::make_unique<ScaleDetector>(); });
  for (const int threads : {1, 3}) {
    const auto smoothed = analyzeWith(threads);
    ASSERT_EQ(smoothed.size(), plain.size()) << threads;
    EXPECT_EQ(smoothed, expected) << threads;
  }
  for (std::size_t i = 0; i < plain.size(); ++i) spikes += plain[i].hz != expected[i].hz ? 1 : 0;
  EXPECT_GT(spikes, 100U);  // decoding did remove the spikes
}

}  // namespace
}  // namespace larkline
