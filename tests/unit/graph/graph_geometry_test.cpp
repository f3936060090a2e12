/*
 * Checks how a graph's pitch and time map to pixels and back, using one shared view of 840 by 480
 * px. The mapping tests run small tables of inputs and expected results through that view. The
 * helpers after them take plain numbers or frame lists instead, so they need no view at all.
 */
#include "core/graph/graph_geometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace larkline {
namespace {

// Gives 10 px per semitone (480 px over 84 - 36) and 800 px for 30 s, because the time axis starts
// at x = 40, right of the keyboard strip.
const GraphGeometry kDefault{
    .width = 840, .height = 480, .lower = 36, .upper = 84, .seconds = 30, .anchorTime = 50};

TEST(GraphGeometry, PitchRangeSpansTheHeight) {
  struct Case {
    double midi, y;
  };
  // Midi 30 is below the range and lands at 540, under the bottom edge, so pitchToY must not
  // clamp.
  for (const Case c : std::vector<Case>{{36, 480}, {84, 0}, {60, 240}, {72, 120}, {30, 540}}) {
    EXPECT_DOUBLE_EQ(kDefault.pitchToY(c.midi), c.y) << c.midi;
  }
}

TEST(GraphGeometry, TimeAxisEndsAtTheAnchor) {
  struct Case {
    double t, x;
  };
  for (const Case c : std::vector<Case>{{20, 40}, {50, 840}, {35, 440}, {49, 840 - 800.0 / 30}}) {
    EXPECT_DOUBLE_EQ(kDefault.timeToX(c.t), c.x) << c.t;
    EXPECT_NEAR(kDefault.timeAtX(c.x), c.t, 1e-12);
  }
}

TEST(GraphGeometry, RangeEndsAreInsideJustOutsideAreNot) {
  EXPECT_TRUE(kDefault.containsPitch(36));
  EXPECT_TRUE(kDefault.containsPitch(84));
  EXPECT_FALSE(kDefault.containsPitch(35.999));
  EXPECT_FALSE(kDefault.containsPitch(84.001));
}

TEST(GraphGeometry, CrispLinesSitOnPixelCentres) {
  struct Case {
    double in, out;
  };
  // -0.5 gives 0.5, so halves round up before the 0.5 is added; rounding them away from zero would
  // give -0.5.
  for (const Case c : std::vector<Case>{{10, 10.5}, {10.49, 10.5}, {10.5, 11.5}, {-0.5, 0.5}, {-0.6, -0.5}}) {
    EXPECT_DOUBLE_EQ(crispLine(c.in), c.out) << c.in;
  }
}

TEST(GraphGeometry, AnchorIsTheNewestFrameOrTheDisplayTime) {
  EXPECT_DOUBLE_EQ(timeAnchor({}, 0), 0);
  EXPECT_DOUBLE_EQ(timeAnchor({}, 3.2), 3.2);
  const std::vector<PitchFrame> frames{{.timestamp = 1.0}, {.timestamp = 1.016}};
  EXPECT_DOUBLE_EQ(timeAnchor(frames, 1.1), 1.016);
}

TEST(GraphGeometry, NewestVoicedFrameSkipsUnvoicedTail) {
  const std::vector<PitchFrame> frames{{.hz = 220, .voiced = true, .timestamp = 1},
                                       {.hz = 330, .voiced = true, .timestamp = 2},
                                       {.timestamp = 3}};
  ASSERT_TRUE(newestVoicedFrame(frames).has_value());
  EXPECT_DOUBLE_EQ(newestVoicedFrame(frames)->hz, 330);
  EXPECT_FALSE(newestVoicedFrame(std::vector<PitchFrame>{{.timestamp = 1}}).has_value());
}

TEST(GraphGeometry, KeyboardStripIncludesItsBorder) {
  EXPECT_TRUE(isOnKeyboardStrip(0));
  EXPECT_TRUE(isOnKeyboardStrip(40));
  EXPECT_FALSE(isOnKeyboardStrip(40.01));
}

TEST(GraphGeometry, PointerKeyRoundsHalvesUp) {
  // Box from y = 100, 480 high, range 36..84: 10 px per semitone.
  struct Case {
    double y;
    int key;
  };
  // 335 is 23.5 semitones below 84, so 60.5 becomes key 61; 345 gives 59.5 and becomes 60.
  for (const Case c : std::vector<Case>{{100, 84}, {580, 36}, {340, 60}, {335, 61}, {345, 60}, {344.9, 60}}) {
    EXPECT_EQ(pointerKey(c.y, 100, 480, 36, 84), c.key) << c.y;
  }
  EXPECT_DOUBLE_EQ(pointerPitch(340, 100, 480, 36, 84), 60);
}

}  // namespace
}  // namespace larkline
