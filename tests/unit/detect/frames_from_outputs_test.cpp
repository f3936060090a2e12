/*
 * Pins down how framesFromOutputs turns parallel pitch and confidence spans into timed frames with
 * a voiced flag. The tests cover where a timestamp falls relative to the chunk start, which values
 * on a bound still count as voiced, and how many frames come out of empty or unequal spans. They
 * share only the two frequency limits, so they can run in any order.
 */
#include "core/detect/frames_from_outputs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace larkline {
namespace {

// Both limits are exact in float as well as double, so the 46.875f and 2093.75f cases below land
// on the bound itself, not beside it.
constexpr double kFmin = 46.875;
constexpr double kFmax = 2093.75;

TEST(FramesFromOutputs, EightFramesOfAChunkSit16MsApartFromTheWindowCentre) {
  const std::vector<float> pitch(8, 220.0f), confidence(8, 0.9f);
  const auto frames = framesFromOutputs(pitch, confidence, 0.0, 0.6, kFmin, kFmax);
  ASSERT_EQ(frames.size(), 8u);
  // Each value is (127.5 + 256 u) / 16000, where 127.5 is the midpoint of samples 0 to 255. For u
  // = 2: 639.5 / 16000 = 0.03996875.
  const double expected[] = {0.00796875, 0.02396875, 0.03996875, 0.05596875,
                             0.07196875, 0.08796875, 0.10396875, 0.11996875};
  for (std::size_t u = 0; u < 8; ++u) EXPECT_DOUBLE_EQ(frames[u].timestamp, expected[u]) << u;
}

TEST(FramesFromOutputs, TimestampsStartAtTheChunkStart) {
  const std::vector<float> one(1, 300.0f);
  const double starts[] = {0.0, 0.128, 12.8, 1234.5};
  for (const double start : starts) {
    const auto frames = framesFromOutputs(one, one, start, 0.6, kFmin, kFmax);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_DOUBLE_EQ(frames[0].timestamp, start + 127.5 / 16000.0) << start;
  }
}

TEST(FramesFromOutputs, VoicingIsInclusiveOnAllThreeTests) {
  struct Case {
    float hz, confidence;
    // 0.6f widens to about 0.60000002, above the double 0.6, so only a threshold written as 0.6f
    // tests equality with a confidence of 0.6f.
    double threshold, fmin, fmax;
    bool voiced;
  };
  const Case cases[] = {
      {220.0f, 0.6f, 0.6f, kFmin, kFmax, true},  // confidence equal to the threshold (as float)
      {220.0f, 0.59999f, 0.6, kFmin, kFmax, false},
      {220.0f, 0.7f, 0.6, 220.0, kFmax, true},  // hz equal to fmin
      {219.99f, 0.7f, 0.6, 220.0, kFmax, false},
      {440.0f, 0.7f, 0.6, kFmin, 440.0, true},  // hz equal to fmax
      {440.01f, 0.7f, 0.6, kFmin, 440.0, false},
      {46.875f, 0.7f, 0.6, kFmin, kFmax, true},  // the class range ends
      {2093.75f, 0.7f, 0.6, kFmin, kFmax, true},
      {0.0f, 0.0f, 0.0, 0.0, kFmax, true},  // all three at their bounds
      {220.0f, 0.1f, 0.6, kFmin, kFmax, false},
  };
  for (const Case& c : cases) {
    const std::vector<float> pitch{c.hz}, confidence{c.confidence};
    const auto frames = framesFromOutputs(pitch, confidence, 0.0, c.threshold, c.fmin, c.fmax);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].voiced, c.voiced) << c.hz << " Hz, confidence " << c.confidence;
    EXPECT_EQ(frames[0].hz, static_cast<double>(c.hz));  // widened exactly
    EXPECT_EQ(frames[0].confidence, static_cast<double>(c.confidence));
  }
}

TEST(FramesFromOutputs, NoOutputsGiveNoFramesAndUnequalSpansUseTheShorter) {
  EXPECT_TRUE(framesFromOutputs({}, {}, 0.0, 0.6, kFmin, kFmax).empty());
  // The third pitch has no confidence to pair with, so two frames are expected.
  const std::vector<float> three(3, 100.0f), two(2, 0.9f);
  EXPECT_EQ(framesFromOutputs(three, two, 0.0, 0.6, kFmin, kFmax).size(), 2u);
}

}  // namespace
}  // namespace larkline
