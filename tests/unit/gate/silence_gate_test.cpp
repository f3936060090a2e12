#include "core/gate/silence_gate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/detect/frames_from_outputs.h"

namespace larkline {
namespace {

TEST(ChunkLevel, IsTheDecibelsOfTheRmsAmplitude) {
  EXPECT_DOUBLE_EQ(chunkLevelDb(std::vector<float>(2048, 0.0F)), -200.0);
  EXPECT_DOUBLE_EQ(chunkLevelDb({}), -200.0);
  EXPECT_NEAR(chunkLevelDb(std::vector<float>(2048, 1.0F)), 0.0, 1e-9);
  EXPECT_NEAR(chunkLevelDb(std::vector<float>(2048, -0.1F)), -20.0, 1e-6);
  // A full-scale square wave and a sine of the same peak differ by the sine's 1/sqrt(2).
  std::vector<float> sine(16000);
  for (std::size_t i = 0; i < sine.size(); ++i)
    sine[i] = static_cast<float>(std::sin(2 * M_PI * 440 * static_cast<double>(i) / 16000.0));
  EXPECT_NEAR(chunkLevelDb(sine), 20 * std::log10(1 / std::sqrt(2.0)), 1e-4);
}

TEST(GateFrames, SitWhereTheDetectorWouldPutThem) {
  const auto frames = gateFrames(2048, 0.0);
  ASSERT_EQ(frames.size(), 8U);
  for (std::size_t u = 0; u < frames.size(); ++u) {
    EXPECT_DOUBLE_EQ(frames[u].timestamp, 0.00796875 + 0.016 * static_cast<double>(u));
    EXPECT_EQ(frames[u].hz, 0.0);
    EXPECT_EQ(frames[u].confidence, 0.0);
    EXPECT_FALSE(frames[u].voiced);
  }
  EXPECT_DOUBLE_EQ(frames.back().timestamp, 0.11996875);
}

TEST(GateFrames, CountWholeHopsOnly) {
  EXPECT_EQ(gateFrames(255, 0).size(), 0U);
  EXPECT_EQ(gateFrames(256, 0).size(), 1U);
  EXPECT_EQ(gateFrames(511, 0).size(), 1U);
  EXPECT_EQ(gateFrames(512, 0).size(), 2U);
  EXPECT_DOUBLE_EQ(gateFrames(256, 1.28)[0].timestamp, 1.28 + 127.5 / 16000);
}

// A gated chunk and an analysed one must give frames at the same instants, or the history
// would jitter whenever the input crosses the threshold.
TEST(GateFrames, StandWhereTheDetectorsFramesStand) {
  const std::vector<float> pitch(kFramesPerChunk, 220.0F), confidence(kFramesPerChunk, 0.9F);
  for (const double start : {0.0, 0.128, 1.28, 3600.064}) {
    const auto gated = gateFrames(kChunkLength, start);
    const auto detected = framesFromOutputs(pitch, confidence, start, 0.5, 40.0, 2000.0);
    ASSERT_EQ(gated.size(), detected.size());
    for (std::size_t u = 0; u < gated.size(); ++u) {
      EXPECT_EQ(gated[u].timestamp, detected[u].timestamp) << "start " << start << ", frame " << u;
      EXPECT_EQ(gated[u].timestamp, frameTimestamp(start, u));
    }
  }
}

}  // namespace
}  // namespace larkline
