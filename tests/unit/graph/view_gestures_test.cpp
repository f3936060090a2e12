#include "core/graph/view_gestures.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/graph/frame_clock.h"
#include "core/notation/pitch_math.h"

namespace larkline {
namespace {

std::vector<PitchFrame> voicedAt(const std::vector<double>& midis) {
  std::vector<PitchFrame> frames;
  double t = 0;
  for (const double m : midis)
    frames.push_back({.hz = midiToHz(m), .confidence = 0.9, .voiced = true, .timestamp = t += 0.016});
  return frames;
}

TEST(WheelZoom, FactorsOfANotch) {
  EXPECT_NEAR(wheelZoomFactor(100), 1.1618, 1e-4);
  EXPECT_NEAR(wheelZoomFactor(-100), 0.8607, 1e-4);
  EXPECT_DOUBLE_EQ(wheelZoomFactor(0), 1);
}

TEST(DragScroll, WholeSemitonesWithCarry) {
  DragScroll drag;
  EXPECT_EQ(drag.move(0.6), 0);
  EXPECT_EQ(drag.move(0.6), 1);
  EXPECT_NEAR(drag.carry(), 0.2, 1e-12);
  EXPECT_EQ(drag.move(-0.7), 0);  // carry -0.5 truncates towards zero
  EXPECT_NEAR(drag.carry(), -0.5, 1e-12);
  EXPECT_EQ(drag.move(-2.6), -3);
  EXPECT_NEAR(drag.carry(), -0.1, 1e-12);
  drag.reset();
  EXPECT_DOUBLE_EQ(drag.carry(), 0);
}

TEST(DragScroll, PixelsToSemitones) {
  EXPECT_DOUBLE_EQ(dragSemitones(6, 480, 36, 84), 0.6);
  EXPECT_DOUBLE_EQ(dragSemitones(-10, 480, 36, 84), -1);
}

TEST(PinchZoom, RatioOfDistances) {
  PinchZoom pinch;
  EXPECT_FALSE(pinch.step(100).has_value());  // no pinch measured
  pinch.begin(100);
  ASSERT_TRUE(pinch.step(200).has_value());
  EXPECT_DOUBLE_EQ(*pinch.distance(), 200);
  EXPECT_DOUBLE_EQ(*pinch.step(100), 2);
}

TEST(PinchZoom, CloserThanOnePixelChangesNothing) {
  PinchZoom pinch;
  pinch.begin(50);
  EXPECT_FALSE(pinch.step(0.5).has_value());
  EXPECT_DOUBLE_EQ(*pinch.distance(), 50);
  EXPECT_DOUBLE_EQ(*pinch.step(100), 0.5);
  PinchZoom tiny;
  tiny.begin(1);  // a measured distance of 1 px or less never zooms
  EXPECT_FALSE(tiny.step(100).has_value());
}

TEST(FollowShift, StepsTowardsTheMedianAndStopsInsideTheDeadZone) {
  const std::vector<PitchFrame> frames = voicedAt(std::vector<double>(8, 70));
  double lower = 36, upper = 84;
  std::vector<double> shifts;
  while (const auto shift = followShift(frames, lower, upper)) {
    shifts.push_back(*shift);
    lower += *shift;
    upper += *shift;
    ASSERT_LT(shifts.size(), 100u);
  }
  ASSERT_EQ(shifts.size(), 10u);
  EXPECT_NEAR(shifts[0], 0.5, 1e-9);
  EXPECT_NEAR(shifts[1], 0.475, 1e-9);
  EXPECT_LT(70 - (lower + upper) / 2, 6);
  EXPECT_GT(70 - (lower + upper) / 2, 5.9);
}

TEST(FollowShift, MedianOfTheLastEightVoiced) {
  // Older frames beyond the last 8 voiced ones do not count; the unvoiced tail is skipped.
  std::vector<PitchFrame> frames = voicedAt({40, 40, 40, 40, 70, 70, 70, 70, 70, 50, 50, 50});
  frames.push_back({.timestamp = 1});
  // Last 8 voiced: 70 x5, 50 x3 -> sorted, index 4 = 70.
  EXPECT_NEAR(*followShift(frames, 36, 84), 0.5, 1e-9);
  // Even count: the upper middle value. 4 voiced: 50 50 70 70 -> 70.
  EXPECT_NEAR(*followShift(voicedAt({50, 50, 70, 70}), 36, 84), 0.5, 1e-9);
}

TEST(FollowShift, DeadZoneAndTooFewFrames) {
  EXPECT_FALSE(followShift(voicedAt({80, 80}), 36, 84).has_value());
  EXPECT_TRUE(followShift(voicedAt({80, 80, 80}), 36, 84).has_value());
  // Span 12: dead zone 1.5, centre 66.
  EXPECT_FALSE(followShift(voicedAt({67.4, 67.4, 67.4}), 60, 72).has_value());
  EXPECT_NEAR(*followShift(voicedAt({67.5, 67.5, 67.5}), 60, 72), 0.075, 1e-9);
  // Span 48: dead zone 6, both directions.
  EXPECT_FALSE(followShift(voicedAt({54.1, 54.1, 54.1}), 36, 84).has_value());
  EXPECT_NEAR(*followShift(voicedAt({54, 54, 54}), 36, 84), -0.3, 1e-9);
}

TEST(FrameClock, DrawsOnTheIntervalGrid) {
  FrameClock clock;
  // 60 fps: interval 16.67 ms. Refreshes at a slightly irregular 144 Hz.
  struct Case {
    double now;
    bool due;
    double lastDraw;
  };
  const double interval = 1000.0 / 60;
  const std::vector<Case> cases{
      {10, false, 0},           {16.6, false, 0},         {17, true, interval},  // 17 - (17 mod 16.67)
      {30, false, interval},    {40, true, 2 * interval},  // elapsed 23.33 -> back to the grid
      {90, true, 5 * interval},                            // a long gap: one picture, still on the grid
  };
  for (const Case c : cases) {
    EXPECT_EQ(clock.due(c.now, 60), c.due) << c.now;
    EXPECT_NEAR(clock.lastDrawTime(), c.lastDraw, 1e-9) << c.now;
  }
}

TEST(FrameClock, PollsFasterThanTheRateKeepTheFullRate) {
  struct Case {
    double pollMs, fps;
    int pictures;
  };
  // One second of polls. A 16 ms poll against a 16.67 ms interval misses only the first
  // interval: the grid takes back what each early poll gained.
  for (const Case c :
       std::vector<Case>{{8, 60, 60}, {16, 60, 59}, {4, 30, 30}, {8, 59.94, 60}, {4, 144, 143}}) {
    FrameClock clock;
    int pictures = 0;
    for (double t = c.pollMs; t <= 1000 + 1e-9; t += c.pollMs) pictures += clock.due(t, c.fps) ? 1 : 0;
    EXPECT_NEAR(pictures, c.pictures, 1) << c.pollMs << " " << c.fps;
  }
}

}  // namespace
}  // namespace larkline
