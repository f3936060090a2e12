// The count-in bar from a guide's meters where playing starts.
#include "core/guide/count_in.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace larkline {
namespace {

TEST(CountIn, OneBarOfTheMeterInForceWhereThePlayingStarts) {
  // The meters begin at 0, 8 and 12 s, and a start time picks the last one that has begun.
  const std::vector<GuideMeter> song = {{.at = 0, .quarterSeconds = 0.6, .beatsPerBar = 3, .beatUnit = 4},
                                        {.at = 8, .quarterSeconds = 0.5, .beatsPerBar = 6, .beatUnit = 8},
                                        {.at = 12, .quarterSeconds = 0.5, .beatsPerBar = 2, .beatUnit = 2}};
  // Nothing is in force before 4 s, so a start at 1 falls back to 4/4 at 0.5 s a beat; a start at
  // exactly 4 already gets this meter.
  const std::vector<GuideMeter> late = {{.at = 4, .quarterSeconds = 1.0, .beatsPerBar = 3, .beatUnit = 4}};
  struct Case {
    const char* what;
    std::vector<GuideMeter> meters;
    double from;
    int beats;
    double beatSeconds;
  };
  // A beat lasts quarterSeconds * 4 / beatUnit: 6/8 at 0.5 gives 0.25 s, 2/2 gives 1.0 s. The
  // result is then held between the fastest and slowest beat, so 32/32 at 0.5, which is 0.0625 s,
  // is raised. A zero unit or a NaN tempo replaces just the beat length and keeps the meter's 3
  // beats. A start 1e-9 s before 8 must still pick the new meter, because computed times can fall
  // a hair short.
  const Case cases[] = {
      {"no meters: 4/4 at 120", {}, 0, 4, 0.5},
      {"3/4 at 100 per minute", song, 0, 3, 0.6},
      {"a loop inside the first meter", song, 5, 3, 0.6},
      {"a loop starting on a change, a hair early in seconds", song, 8 - 1e-9, 6, 0.25},
      {"6/8 counts eighths", song, 9, 6, 0.25},
      {"2/2 counts halves", song, 20, 2, 1.0},
      {"before the file's first change: the default", late, 1, 4, 0.5},
      {"after it", late, 4, 3, 1.0},
      {"a tempo of 1 ms per quarter is slowed to 300 per minute",
       {{0, 0.001, 4, 4}},
       0,
       4,
       kFastestBeatSeconds},
      {"a tempo of 60 s per quarter is sped up to 30 per minute", {{0, 60, 4, 4}}, 0, 4, kSlowestBeatSeconds},
      {"32/32 at 120: beats too quick are slowed, a bar too long is cut to 12",
       {{0, 0.5, 32, 32}},
       0,
       kMostCountInBeats,
       kFastestBeatSeconds},
      {"no beat unit: the default beat", {{0, 0.5, 3, 0}}, 0, 3, 0.5},
      {"a tempo that is no number: the default beat",
       {{0, std::numeric_limits<double>::quiet_NaN(), 3, 4}},
       0,
       3,
       0.5},
  };
  for (const Case& c : cases) {
    const CountIn bar = countInAt(c.meters, c.from);
    EXPECT_EQ(bar.beats, c.beats) << c.what;
    EXPECT_NEAR(bar.beatSeconds, c.beatSeconds, 1e-9) << c.what;
    EXPECT_NEAR(bar.seconds(), c.beats * c.beatSeconds, 1e-9) << c.what;
  }
  // 4 beats of 0.5 s are exact in binary, so plain equality holds.
  EXPECT_EQ(kDefaultCountIn.seconds(), 2.0);
}

}  // namespace
}  // namespace larkline
