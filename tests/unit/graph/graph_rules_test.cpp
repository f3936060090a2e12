/*
 * Pins down the rules that pick what the graph shows: which reference press a pitch at a moment
 * belongs to, which notes get a label, which frame the pointer finds and what text describes it.
 * The two searches return an index into the list they were given, or nothing. The tables probe
 * close to both sides of a limit, since that is where a small change shows first.
 */
#include "core/graph/graph_rules.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/notation/pitch_math.h"

namespace larkline {
namespace {

TEST(MatchPress, PitchAndTimeTolerances) {
  const std::vector<ReferencePress> presses{{.id = 1, .midi = 60, .startTime = 10, .duration = 2}};
  struct Case {
    double t, midi;
    bool matches;
  };
  // The press is 60 from 10 s to 12 s. Pitch reaches half a semitone, with 59.5 still in; time
  // reaches past both ends by a margin between 0.04 and 0.06 s.
  const std::vector<Case> cases{
      {11, 60.4, true}, {11, 60.6, false}, {11, 59.5, true},  {11, 59.49, false},
      {9.96, 60, true}, {9.94, 60, false}, {12.04, 60, true}, {12.06, 60, false},
  };
  for (const Case c : cases) {
    EXPECT_EQ(matchPress(presses, c.t, c.midi).has_value(), c.matches) << c.t << " " << c.midi;
  }
}

TEST(MatchPress, NearestPressWinsAndTiesGoToTheEarlier) {
  const std::vector<ReferencePress> presses{
      {.id = 1, .midi = 60, .startTime = 0, .duration = 10},
      {.id = 2, .midi = 61, .startTime = 0, .duration = 10},
      {.id = 3, .midi = 60, .startTime = 0, .duration = 10},
  };
  // The result is the index, not the id: 60.8 is 0.2 from the press at index 1 and 0.8 from the
  // others.
  EXPECT_EQ(matchPress(presses, 5, 60.8), 1u);
  EXPECT_EQ(matchPress(presses, 5, 60.1), 0u);
  EXPECT_EQ(matchPress(presses, 5, 60.5), 0u);  // equally near 60 and 61
}

TEST(MatchPress, NearestPressOutOfReachMeansNoMatch) {
  // The nearest press decides; a farther press is not tried.
  const std::vector<ReferencePress> presses{{.id = 1, .midi = 64, .startTime = 0, .duration = 10}};
  EXPECT_FALSE(matchPress(presses, 5, 62).has_value());
  EXPECT_FALSE(matchPress({}, 5, 62).has_value());
}

TEST(NoteLabels, SetsBySpan) {
  struct Case {
    int midi;
    double span;
    bool labelled;
  };
  // Black key 61 loses its label just above a span of 18, white key 62 somewhere between 48 and
  // 60.5. Of the keys tried at 66, C (60) and A (69) keep theirs.
  const std::vector<Case> cases{
      {61, 12, true},    {61, 18, true}, {61, 18.01, false}, {62, 48, true},  {60, 60, true},
      {62, 60.5, false}, {60, 66, true}, {69, 66, true},     {64, 66, false}, {70, 66, false},
  };
  for (const Case c : cases) EXPECT_EQ(labelsNote(c.midi, c.span), c.labelled) << c.midi << " " << c.span;
}

TEST(HoverSearch, NearestVoicedFrameWithinTolerance) {
  const std::vector<PitchFrame> frames{
      {.hz = 100, .voiced = true, .timestamp = 1.0},
      {.hz = 200, .voiced = false, .timestamp = 1.5},
      {.hz = 300, .voiced = true, .timestamp = 2.0},
  };
  struct Case {
    double th, tol;
    std::optional<std::size_t> found;
  };
  // Indices count the unvoiced frame too, hence 2 for the last one. A distance equal to the
  // tolerance is inside: 2.5 - 2.0 = 0.5.
  const std::vector<Case> cases{
      {1.5, 1.0, 0u},  // a tie: the earlier frame
      {1.49, 1.0, 0u},          {1.6, 1.0, 2u},
      {1.5, 0.4, std::nullopt},  // the unvoiced frame in the middle does not count
      {2.5, 0.5, 2u},           {2.51, 0.5, std::nullopt},
  };
  for (const Case c : cases) EXPECT_EQ(findHoverFrame(frames, c.th, c.tol), c.found) << c.th << " " << c.tol;
}

TEST(HoverText, NameCentsAndFrequency) {
  struct Case {
    double hz;
    NamingSystem system;
    std::string text;
  };
  // 446.2 Hz is about 24.2 cents above A4 and 435 Hz about 19.8 below it, so cents round to the
  // nearest whole number.
  const std::vector<Case> cases{
      {446.2, NamingSystem::English, "A4 +24¢ · 446.2Hz"},
      {440, NamingSystem::English, "A4 +0¢ · 440.0Hz"},
      {435, NamingSystem::English, "A4 -20¢ · 435.0Hz"},
  };
  for (const Case& c : cases) EXPECT_EQ(hoverText(c.hz, hzToMidi(c.hz), c.system, Language::English), c.text);
}

TEST(HoverText, SmallNegativeCentsKeepTheirSign) {
  // -0.1 cents rounds to zero but keeps its minus. Name and cents follow the midi argument; the
  // first one only supplies the printed frequency.
  EXPECT_EQ(hoverText(440, 69 - 0.001, NamingSystem::English, Language::English), "A4 -0¢ · 440.0Hz");
  // Halves away from zero.
  EXPECT_EQ(hoverText(440, 69.125, NamingSystem::English, Language::English), "A4 +13¢ · 440.0Hz");
  EXPECT_EQ(hoverText(440, 68.875, NamingSystem::English, Language::English), "A4 -13¢ · 440.0Hz");
}

}  // namespace
}  // namespace larkline
