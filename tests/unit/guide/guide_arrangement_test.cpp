// Transposing and looping a guide.
#include "core/guide/guide_arrangement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace larkline {
namespace {

const std::vector<GuideNote> kGuide = {{.onset = 0.0, .offset = 1.0, .midi = 60},
                                       {.onset = 1.0, .offset = 2.0, .midi = 62},
                                       {.onset = 2.5, .offset = 4.0, .midi = 64}};

TEST(GuideArrangement, WithoutALoopTheNotesKeepTheirTimesAndMoveByTheTranspose) {
  const auto up = arrangeGuide(kGuide, {.transpose = 2}, 100);
  ASSERT_EQ(up.size(), 3U);
  EXPECT_EQ(up[0], (GuideNote{.onset = 0.0, .offset = 1.0, .midi = 62}));
  EXPECT_EQ(up[2], (GuideNote{.onset = 2.5, .offset = 4.0, .midi = 66}));
  // The horizon drops the notes that begin at or after it.
  EXPECT_EQ(arrangeGuide(kGuide, {}, 2.5).size(), 2U);
  // Pitches stay MIDI numbers whatever the transpose.
  const std::vector<GuideNote> edge = {{.onset = 0, .offset = 1, .midi = 126}};
  EXPECT_EQ(arrangeGuide(edge, {.transpose = 12}, 10)[0].midi, 127);
}

TEST(GuideArrangement, ALoopRepeatsItsRangeFromGuideTimeZeroCuttingNotesAtItsEdges) {
  // 0.5..3.0 s: the second half of C, all of D, the first half second of E; 2.5 s a pass.
  const auto looped = arrangeGuide(kGuide, {.transpose = -1, .loop = GuideRange{0.5, 3.0}}, 5.5);
  const std::vector<GuideNote> expected = {
      {.onset = 0.0, .offset = 0.5, .midi = 59}, {.onset = 0.5, .offset = 1.5, .midi = 61},
      {.onset = 2.0, .offset = 2.5, .midi = 63}, {.onset = 2.5, .offset = 3.0, .midi = 59},
      {.onset = 3.0, .offset = 4.0, .midi = 61}, {.onset = 4.5, .offset = 5.0, .midi = 63},
      {.onset = 5.0, .offset = 5.5, .midi = 59}};
  ASSERT_EQ(looped.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(looped[i].onset, expected[i].onset, 1e-9) << i;
    EXPECT_NEAR(looped[i].offset, expected[i].offset, 1e-9) << i;
    EXPECT_EQ(looped[i].midi, expected[i].midi) << i;
  }
}

TEST(GuideArrangement, UnusableLoopRangesAreRefusedWithAReason) {
  const double length = guideSeconds(kGuide);
  EXPECT_EQ(length, 4.0);
  EXPECT_FALSE(loopRangeRefusal({0.5, 3.0}, length));
  EXPECT_FALSE(loopRangeRefusal({1.0, 60.0}, length));  // past the end: the rest is silence
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const GuideRange range : {GuideRange{2, 2}, GuideRange{3, 1}, GuideRange{-1, 2}, GuideRange{nan, 2},
                                 GuideRange{1, std::numeric_limits<double>::infinity()}, GuideRange{4, 5}}) {
    EXPECT_TRUE(loopRangeRefusal(range, length)) << range.start << ".." << range.end;
  }
  // A refused range plays the guide once instead of looping nothing forever.
  EXPECT_EQ(arrangeGuide(kGuide, {.loop = GuideRange{3, 1}}, 100).size(), 3U);
}

}  // namespace
}  // namespace larkline
