// Scoring frames against a guide.
#include "core/guide/take_score.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace larkline {
namespace {

constexpr double kFrame = 0.016;

// Equal temperament from A4, MIDI 69, at 440 Hz: 81 gives 880.
double hzOf(double midi) { return 440.0 * std::exp2((midi - 69.0) / 12.0); }

// Frames every 16 ms from 0 to `seconds`; `midiAt(t)` gives the sung pitch, NaN for unvoiced.
std::vector<PitchFrame> sing(double seconds, const std::function<double(double)>& midiAt) {
  std::vector<PitchFrame> frames;
  // Starting half a frame in gives 0.008, 0.024 and so on, which keeps the stamps clear of the
  // guide's edges at 0.5, 1.5 and 2.5 s.
  for (double t = 0.008; t < seconds; t += kFrame) {
    const double midi = midiAt(t);
    if (std::isnan(midi)) {
      frames.push_back({.hz = 0, .confidence = 0.1, .voiced = false, .timestamp = t});
    } else {
      frames.push_back({.hz = hzOf(midi), .confidence = 0.9, .voiced = true, .timestamp = t});
    }
  }
  return frames;
}

const std::vector<GuideNote> kGuide = {{.onset = 0.5, .offset = 1.5, .midi = 60},
                                       {.onset = 1.5, .offset = 2.5, .midi = 64}};

// Follows the guide exactly except for a fixed error in cents and a delay in seconds. Outside the
// notes it returns NaN, which sing turns into unvoiced frames. A note's end is exclusive, so 1.5 s
// belongs to 64.
double followGuide(double t, double centsOff = 0, double shift = 0) {
  for (const GuideNote& n : kGuide) {
    if (t - shift >= n.onset && t - shift < n.offset) return n.midi + centsOff / 100.0;
  }
  return NAN;
}

TEST(TakeScore, CreditFallsFromFullAtFiftyCentsToNoneAtOneHundredFifty) {
  struct Case {
    double centsOff;
    double score;
  };
  // Between the limits credit is (150 - |cents|) / 100: 75 off gives 0.75 and 125 gives 0.25. The
  // sign does not affect credit, but the mean keeps it.
  for (const Case c : {Case{0, 100}, Case{-50, 100}, Case{75, 75}, Case{-100, 50}, Case{125, 25},
                       Case{150, 0}, Case{200, 0}}) {
    const TakeScore s = scoreTake(sing(3.0, [&](double t) { return followGuide(t, c.centsOff); }), kGuide);
    EXPECT_NEAR(s.overall, c.score, 1e-6) << c.centsOff;
    ASSERT_EQ(s.notes.size(), 2U);
    // 100 cents off scores 50 and still counts as a hit; 125 off scores 25 and does not.
    EXPECT_EQ(s.notesHit, c.score >= 50 ? 2 : 0) << c.centsOff;
    if (c.score > 0) {
      ASSERT_TRUE(s.notes[0].meanCents.has_value());
      EXPECT_NEAR(*s.notes[0].meanCents, c.centsOff, 1e-6);
    } else {
      // Frames 150 or 200 cents off are voiced, yet they earn nothing and leave no mean.
      EXPECT_FALSE(s.notes[0].meanCents.has_value());
    }
  }
}

TEST(TakeScore, OctavesTransposeAndLatency) {
  const auto octaveUp = sing(3.0, [](double t) { return followGuide(t, 1200); });
  EXPECT_EQ(scoreTake(octaveUp, kGuide).overall, 0.0);
  EXPECT_NEAR(scoreTake(octaveUp, kGuide, {.anyOctave = true}).overall, 100.0, 1e-6);

  const auto upTwo = sing(3.0, [](double t) { return followGuide(t, 200); });
  EXPECT_EQ(scoreTake(upTwo, kGuide).overall, 0.0);
  const TakeScore transposed = scoreTake(upTwo, kGuide, {.transposeSemitones = 2});
  EXPECT_NEAR(transposed.overall, 100.0, 1e-6);
  // The returned notes carry the transposed pitch: 64 + 2.
  EXPECT_EQ(transposed.notes[1].note.midi, 66);

  // A take that arrives 150 ms late, with the guide starting 0.2 s into it.
  const auto late = sing(3.5, [](double t) { return followGuide(t, 0, 0.35); });
  // Uncorrected, the first 0.35 s of each note is silent or still on the note before, about a
  // third of its length.
  EXPECT_LT(scoreTake(late, kGuide).overall, 80.0);
  // Latency and guide start add up to the 0.35 s shift.
  EXPECT_NEAR(scoreTake(late, kGuide, {.latencySeconds = 0.15, .guideStartSeconds = 0.2}).overall, 100.0,
              1e-6);
}

TEST(TakeScore, TheAttackAndShortGapsAreForgivenLongerGapsAndSilenceAreNot) {
  // Late by 50 ms into each note: inside the forgiven 60 ms.
  const auto lateAttack = sing(3.0, [](double t) { return followGuide(t, 0, 0.05); });
  EXPECT_NEAR(scoreTake(lateAttack, kGuide).overall, 100.0, 1e-6);
  const auto gaps = [](double start, int frames) {
    return sing(3.0, [=](double t) {
      const bool inGap = t > start && t < start + frames * kFrame;  // first note only
      return inGap ? NAN : followGuide(t);
    });
  };
  EXPECT_NEAR(scoreTake(gaps(1.0, 3), kGuide, {.forgiveGapFrames = 3}).notes[0].score, 100.0, 1e-6);

  // Each frame of a longer gap is a miss. At the end of the forgiven attack (0.56 s) the attack's
  // sung frames bound a gap as well, and its frames there count towards the gap's length; a gap
  // from the onset (a late singer) has nothing sung before it. The first note counts the 59
  // frames from 0.568 s.
  struct Gap {
    double start;
    int frames;
    int misses;
  };
  for (const Gap g : {Gap{1.0, 2, 0}, Gap{1.0, 3, 3}, Gap{1.0, 5, 5}, Gap{0.56, 2, 0}, Gap{0.545, 2, 0},
                      Gap{0.545, 3, 2}, Gap{0.5, 5, 1}}) {
    EXPECT_NEAR(scoreTake(gaps(g.start, g.frames), kGuide).notes[0].score, 100.0 * (59 - g.misses) / 59, 1e-6)
        << g.start << " " << g.frames;
  }

  const TakeScore silent = scoreTake(sing(3.0, [](double) { return NAN; }), kGuide);
  EXPECT_EQ(silent.overall, 0.0);
  EXPECT_EQ(silent.notesHit, 0);
  EXPECT_FALSE(silent.notes[0].meanCents.has_value());
  const TakeScore nothing = scoreTake({}, kGuide);
  EXPECT_EQ(nothing.overall, 0.0);
  EXPECT_FALSE(nothing.notes[0].hit);
  EXPECT_TRUE(scoreTake(lateAttack, {}).notes.empty());
}

TEST(TakeScore, CsvAndSummaryLine) {
  const TakeScore s =
      scoreTake(sing(3.0, [](double t) { return t < 1.5 ? followGuide(t, -100) : NAN; }), kGuide);
  // Both notes last 1 s, so 50 and 0 average to 25. A note without a mean gets an empty CSV field,
  // since 0 would read as perfectly in tune.
  EXPECT_EQ(describeScore(s), "score 25.0, notes hit 1/2");
  EXPECT_EQ(buildScoreCsv(s),
            "onset_s,offset_s,midi,score,mean_cents,hit\n"
            "0.500,1.500,60,50.0,-100.0,1\n"
            "1.500,2.500,64,0.0,,0\n");
}

}  // namespace
}  // namespace larkline
