// Glides into a note read through the detector's unreliable first frames.
#include "core/notes/glide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace larkline {
namespace {

// A glide of `cents` over `seconds` from t = 0, seen in frames every 16 ms from `firstFrame`.
struct Track {
  std::vector<double> times;
  std::vector<double> deviations;
};

Track glideTrack(double cents, double seconds, double firstFrame, double length = 0.4) {
  Track track;
  for (double t = firstFrame; t < length; t += 0.016) {
    track.times.push_back(t);
    track.deviations.push_back(t < 0 ? cents : t < seconds ? cents * (1 - t / seconds) : 0.0);
  }
  return track;
}

TEST(Glide, TheOnsetGivesTheStartThroughLateOrWildFirstFrames) {
  struct Case {
    double cents;
    double seconds;
    double firstFrame;
    int wildFrames;  // how many first frames the detector got wrong
  };
  const Case cases[] = {
      {-120, 0.07, -0.018, 2}, {-80, 0.15, 0.034, 0}, {150, 0.1, 0.032, 0}, {-200, 0.2, -0.006, 1}};
  for (const Case& c : cases) {
    Track track = glideTrack(c.cents, c.seconds, c.firstFrame);
    for (int i = 0; i < c.wildFrames; ++i) track.deviations[static_cast<std::size_t>(i)] = c.cents * 0.3;
    const Glide glide = leadingGlide(track.times, track.deviations, {}, {}, {}, 0.0);
    ASSERT_TRUE(glide.found) << c.cents << " over " << c.seconds;
    EXPECT_NEAR(glide.cents, c.cents, 3.0) << c.cents << " over " << c.seconds;
    EXPECT_NEAR(glide.seconds, c.seconds, 0.004) << c.cents << " over " << c.seconds;
  }
}

TEST(Glide, EarlierFramesOnTheLineExtendItWithoutAnOnset) {
  const Track full = glideTrack(-100, 0.12, 0.0);
  // Voiced from the fourth frame on; the three before it carry the model's coarser pitch.
  const std::vector<double> times(full.times.begin() + 3, full.times.end());
  const std::vector<double> deviations(full.deviations.begin() + 3, full.deviations.end());
  const std::vector<double> earlierTimes = {full.times[2], full.times[1], full.times[0]};
  const std::vector<double> earlierDeviations = {full.deviations[2] + 20, full.deviations[1] - 25, 300.0};
  const Glide late = leadingGlide(times, deviations);
  const Glide extended = leadingGlide(times, deviations, {}, earlierTimes, earlierDeviations);
  ASSERT_TRUE(extended.found);
  EXPECT_NEAR(extended.cents, -100, 3.0);           // from the second frame, less half a frame and the delay
  EXPECT_GT(late.found ? late.cents : 0.0, -80.0);  // without them a third is missed
}

TEST(Glide, VibratoQuarterCyclesAndFarAwayOnsetsAreNoGlides) {
  // A quarter cycle of 6 Hz vibrato of 80 cents from the onset: 42 ms, under 65 ms.
  Track quarter;
  for (double t = 0; t < 0.3; t += 0.016) {
    quarter.times.push_back(t);
    quarter.deviations.push_back(-80 * std::cos(2 * std::numbers::pi * 6 * t));
  }
  EXPECT_FALSE(leadingGlide(quarter.times, quarter.deviations, {}, {}, {}, 0.0).found);
  // An onset far from the glide's frames is not this note's: the frames decide the start.
  const Track track = glideTrack(-100, 0.1, 0.0);
  const Glide glide = leadingGlide(track.times, track.deviations, {}, {}, {}, -0.5);
  ASSERT_TRUE(glide.found);
  EXPECT_NEAR(glide.seconds, 0.1 + 0.016, 0.004);
}

}  // namespace
}  // namespace larkline
