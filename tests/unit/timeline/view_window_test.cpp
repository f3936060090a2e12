#include "core/timeline/view_window.h"

#include <gtest/gtest.h>

#include "timeline_fixture.h"

namespace larkline {
namespace {

constexpr double kTolerance = 1e-9;

struct RangeCase {
  double lower;
  double upper;
};

class ViewWindowTest : public ::testing::Test, protected testing::TimelineFixture {
 protected:
  void startAt(RangeCase range) {
    view.setRange(range.lower, range.upper);
    expectRange(range);
  }
  void expectRange(RangeCase expected) {
    EXPECT_NEAR(state.viewLowerMidi.peek(), expected.lower, kTolerance);
    EXPECT_NEAR(state.viewUpperMidi.peek(), expected.upper, kTolerance);
  }
  ViewWindow view{state};
};

TEST_F(ViewWindowTest, SetRangeKeepsTheLimits) {
  const struct {
    RangeCase asked;
    RangeCase stored;
  } cases[] = {
      {{50, 52}, {48, 52}},   // too narrow: widened downwards from the upper bound
      {{30, 31}, {30, 34}},   // ... unless that passes 30
      {{20, 100}, {30, 96}},  // both ends clamped
      {{10, 20}, {30, 34}},  {{60, 72}, {60, 72}}, {{60.5, 71.25}, {60.5, 71.25}},  // fractional bounds stay
      {{70, 60}, {56, 60}},   // reversed bounds end as a minimum span below hi
      {{94, 100}, {92, 96}},  // an upper bound beyond 96 never squeezes the span below 4
      {{97, 99}, {92, 96}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "setRange(" << c.asked.lower << ", " << c.asked.upper << ")");
    view.setRange(c.asked.lower, c.asked.upper);
    expectRange(c.stored);
  }
  view.showFullRange();
  expectRange({30, 96});
}

TEST_F(ViewWindowTest, ScrollPitchKeepsTheSpanAndStopsAtEitherEnd) {
  const struct {
    RangeCase from;
    double shift;
    RangeCase to;
  } cases[] = {
      {{60, 96}, +5, {60, 96}},  {{32, 80}, -3, {30, 78}}, {{40, 60}, +2.5, {42.5, 62.5}},
      {{40, 60}, -12, {30, 50}}, {{30, 96}, +1, {30, 96}}, {{90, 94}, +10, {92, 96}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from.lower << ".." << c.from.upper << " by " << c.shift);
    startAt(c.from);
    view.scrollPitch(c.shift);
    expectRange(c.to);
  }
}

TEST_F(ViewWindowTest, ZoomPitchKeepsTheAnchorsHeightWithinTheLimits) {
  const struct {
    RangeCase from;
    double factor;
    double anchor;
    RangeCase to;
  } cases[] = {
      {{30, 96}, 2, 60, {30, 96}},
      {{36, 84}, 0.5, 60, {48, 72}},
      // Narrowest span: the aim is 40.28..43.72, setRange widens it downwards to 4.
      {{40, 44}, 0.86, 42, {39.72, 43.72}},
      {{40, 44}, 0.86, 44, {40, 44}},  // anchored at the upper bound it stays put
      {{40, 50}, 100, 45, {30, 96}},   // an aim of 66 or more is always the full range
      {{80, 96}, 2, 90, {64, 96}},     // pushed back down from above 96
      {{30, 50}, 1.5, 30, {30, 60}},   // anchored at the bottom
      {{31, 41}, 2, 41, {30, 50}},     // pushed back up from below 30
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.from.lower << ".." << c.from.upper << " x" << c.factor << " at " << c.anchor);
    startAt(c.from);
    view.zoomPitch(c.factor, c.anchor);
    expectRange(c.to);
  }
}

TEST_F(ViewWindowTest, RepeatedZoomInsAtTheNarrowestSpanSlideTheWindowDown) {
  startAt({40, 44});
  view.zoomPitch(0.86, 42);
  view.zoomPitch(0.86, 42);
  EXPECT_LT(state.viewLowerMidi.peek(), 39.72);
  EXPECT_NEAR(state.viewUpperMidi.peek() - state.viewLowerMidi.peek(), 4, kTolerance);
}

TEST_F(ViewWindowTest, MovingOneBoundPushesTheOtherToKeepFourSemitones) {
  enum class Bound { Lower, Upper };
  const struct {
    RangeCase from;
    Bound moved;
    double to;
    RangeCase stored;
  } cases[] = {
      {{60, 84}, Bound::Lower, 82, {82, 86}},
      {{60, 96}, Bound::Lower, 92, {92, 96}},
      {{60, 84}, Bound::Lower, 50, {50, 84}},
      {{60, 84}, Bound::Lower, 80, {80, 84}},  // exactly 4 apart: pushed to 84 again
      {{60, 96}, Bound::Lower, 95, {92, 96}},  // beyond the slider's end: stops at 92
      {{36, 60}, Bound::Upper, 34, {30, 34}},
      {{36, 60}, Bound::Upper, 40, {36, 40}},
      {{36, 40}, Bound::Upper, 60, {36, 60}},
      {{30, 60}, Bound::Upper, 20, {30, 34}},  // below the slider's end: stops at 34
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.moved == Bound::Lower ? "lower" : "upper") << " to " << c.to
                                      << " from " << c.from.lower << ".." << c.from.upper);
    startAt(c.from);
    if (c.moved == Bound::Lower) {
      view.moveLowerBound(c.to);
    } else {
      view.moveUpperBound(c.to);
    }
    expectRange(c.stored);
  }
}

TEST_F(ViewWindowTest, ZoomTimeStaysBetweenOneAndThirtySeconds) {
  const struct {
    double from;
    double factor;
    double to;
  } cases[] = {{20, 2, 30}, {30, 0.01, 1}, {10, 0.5, 5}, {1, 0.5, 1}, {5, 1.25, 6.25}};
  for (const auto& c : cases) {
    view.setHistorySeconds(c.from);
    view.zoomTime(c.factor);
    EXPECT_NEAR(state.historySeconds.peek(), c.to, kTolerance) << c.from << " x" << c.factor;
  }
}

}  // namespace
}  // namespace larkline
