// Per-note measures on synthetic pitch curves whose truth is known.
#include "core/notes/note_measures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "synthetic_note.h"

namespace larkline {
namespace {

using testing::noteFrames;

// The depth is the amplitude, so a depth of 30 swings 60 cents from lowest to highest; the
// measured vibrato cents are compared on the same scale.
double vibratoCents(double t, double hz, double depth) {
  return depth * std::sin(2 * std::numbers::pi * hz * t);
}

// A fixed sequence of small pseudo-random deviations (a linear congruential generator), so that
// the curves are not unrealistically clean and the runs repeat exactly.
class Jitter {
 public:
  explicit Jitter(double cents) : cents_(cents) {}
  double next() {
    // Unsigned arithmetic wraps around by definition, so the overflow here is part of the
    // generator and not an error.
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top 53 bits divided by 2^53 fit a double exactly and give a value from 0 up to but not
    // including 1.
    const double u = static_cast<double>(state_ >> 11) / 9007199254740992.0;  // 0..1
    return cents_ * 2.0 * (u - 0.5);
  }

 private:
  double cents_;
  // A fixed start, so each new Jitter yields the same sequence whatever ran before it.
  unsigned long long state_ = 12345;
};

TEST(NoteMeasures, SteadyNotesGiveTheirOffsetAndNoVibratoOrScoop) {
  struct Case {
    double midi;
    double cents;
  };
  // In the last case the jitter of 3 cents can lift single frames to 52 cents above note 60,
  // nearer to 61. The note number must therefore come from the pitch of the whole note.
  const Case cases[] = {{24, 0.0}, {45, -40.0}, {57, -12.5}, {69, 7.0}, {72, 33.0}, {96, -3.0}, {60, 49.0}};
  for (const Case& c : cases) {
    Jitter jitter(3.0);
    const auto frames = noteFrames([&](double) { return 100 * c.midi + c.cents + jitter.next(); }, 0.8);
    const auto m = measureNote(frames);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->midi, c.midi) << c.midi;
    EXPECT_NEAR(m->cents, c.cents, 1.0) << c.midi;
    EXPECT_FALSE(m->vibrato.has_value()) << c.midi;
    EXPECT_EQ(m->scoopCents, 0.0);
    EXPECT_EQ(m->scoopMs, 0.0);
    ASSERT_TRUE(m->driftCentsPerS.has_value());
    EXPECT_NEAR(*m->driftCentsPerS, 0.0, 5.0);
    ASSERT_TRUE(m->stabilityCents.has_value());
    // A uniform spread of +-a has a standard deviation of a / sqrt(3), here about 1.73 cents.
    EXPECT_NEAR(*m->stabilityCents, 3.0 / std::sqrt(3.0), 0.5);  // uniform jitter of +-3 cents
  }
}

TEST(NoteMeasures, VibratoRateDepthAndCentreAreRecovered) {
  struct Case {
    double hz;
    double depth;
    double seconds;
    double offset;  // cents from the note
  };
  const Case cases[] = {{5.0, 30, 1.0, 0}, {5.5, 60, 0.8, 12},  {6.0, 100, 1.2, -20},
                        {7.0, 45, 0.5, 5}, {6.5, 80, 0.36, -8}, {4.5, 150, 1.0, 15}};
  for (const Case& c : cases) {
    Jitter jitter(2.0);
    const auto frames = noteFrames(
        [&](double t) { return 6200 + c.offset + vibratoCents(t + 0.03, c.hz, c.depth) + jitter.next(); },
        c.seconds);
    const auto m = measureNote(frames);
    ASSERT_TRUE(m.has_value());
    ASSERT_TRUE(m->vibrato.has_value()) << c.hz << " Hz " << c.depth;
    EXPECT_NEAR(m->vibrato->hz, c.hz, 0.05) << c.hz;
    EXPECT_NEAR(m->vibrato->cents, c.depth, 2.0) << c.hz;
    EXPECT_GT(m->vibrato->regularity, 0.95);
    EXPECT_EQ(m->midi, 62);
    // A plain mean would not do when the note holds a broken number of cycles: 6.5 Hz over 0.36 s
    // is 2.34 cycles, and at 80 cents their mean lies about 7 cents off the centre.
    EXPECT_NEAR(m->cents, c.offset, 1.5) << c.hz << " Hz " << c.depth << " cents over " << c.seconds << " s";
    EXPECT_EQ(m->scoopCents, 0.0) << c.hz;
    // Only the jitter is left, about 1.15 cents, so the vibrato must be taken out before the
    // spread is measured.
    EXPECT_NEAR(*m->stabilityCents, 2.0 / std::sqrt(3.0), 0.5);
  }
}

TEST(NoteMeasures, NoVibratoOutsideItsRateOrBelowItsDepthOrLength) {
  struct Case {
    const char* why;
    double hz;
    double depth;
    double seconds;
  };
  // Each case breaks one condition and meets the others. The last has 6 x 0.25 = 1.5 cycles, while
  // the 2.34 cycles of the shortest note in the test above are enough.
  const Case cases[] = {{"too slow", 2.5, 50, 1.5},
                        {"too fast", 11.0, 50, 1.0},
                        {"too shallow", 6.0, 12, 1.0},
                        {"under two cycles", 6.0, 60, 0.25}};
  for (const Case& c : cases) {
    const auto frames =
        noteFrames([&](double t) { return 6000 + vibratoCents(t, c.hz, c.depth); }, c.seconds);
    const auto m = measureNote(frames);
    ASSERT_TRUE(m.has_value());
    // The streamed values are evaluated only when the expectation fails, which is when the vibrato
    // exists and can be dereferenced.
    EXPECT_FALSE(m->vibrato.has_value()) << c.why << ": " << m->vibrato->hz << " Hz " << m->vibrato->cents;
  }
}

TEST(NoteMeasures, ScoopsAreFoundWithTheirSizeAndDuration) {
  struct Case {
    double cents;    // start minus target
    double seconds;  // glide duration
    double vibratoDepth;
  };
  const Case cases[] = {{-65, 0.075, 0},  {-80, 0.10, 0},  {-150, 0.15, 0}, {120, 0.12, 0},
                        {-100, 0.10, 40}, {-90, 0.08, 25}, {-200, 0.20, 60}};
  for (const Case& c : cases) {
    const auto frames = noteFrames(
        [&](double t) {
          // A straight line from the full offset to zero: negative cents approach the note from
          // below, positive ones from above.
          const double glide = t < c.seconds ? c.cents * (1.0 - t / c.seconds) : 0.0;
          return 6700 + glide + vibratoCents(t, 6.0, c.vibratoDepth);
        },
        0.9);
    const auto m = measureNote(frames);
    ASSERT_TRUE(m.has_value());
    // The tolerance leaves room for a start read slightly late: -65 cents over 75 ms is 0.87 cents
    // per ms, so 16 ms cost about 14 cents.
    EXPECT_NEAR(m->scoopCents, c.cents, 20.0) << c.cents << " over " << c.seconds;
    EXPECT_NEAR(m->scoopMs, 1000 * c.seconds, 25.0) << c.cents << " over " << c.seconds;
    EXPECT_EQ(m->midi, 67);
    // The glide must be kept out of the note's pitch: -200 cents over 0.2 s of a 0.9 s note would
    // pull a plain mean down by about 22 cents.
    EXPECT_NEAR(m->cents, 0.0, 2.0) << c.cents << " over " << c.seconds;
    if (c.vibratoDepth > 0) {
      ASSERT_TRUE(m->vibrato.has_value()) << c.cents;
      EXPECT_NEAR(m->vibrato->cents, c.vibratoDepth, 3.0);
    }
  }
}

TEST(NoteMeasures, SmallOrQuickApproachesAndReleasesAreNoScoops) {
  struct Case {
    const char* why;
    double cents;
    double seconds;
  };
  const Case cases[] = {{"too small", -40, 0.15}, {"too quick", -120, 0.03}};
  for (const Case& c : cases) {
    const auto frames = noteFrames(
        [&](double t) { return 6500 + (t < c.seconds ? c.cents * (1.0 - t / c.seconds) : 0.0); }, 0.6);
    const auto m = measureNote(frames);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->scoopCents, 0.0) << c.why;
    EXPECT_EQ(m->scoopMs, 0.0) << c.why;
  }
  // A fall of two semitones at the end is a release: it leaves the note's pitch and drift alone.
  const auto falling = noteFrames([](double t) { return 6510 + (t > 0.5 ? -1000 * (t - 0.5) : 0.0); }, 0.7);
  const auto m = measureNote(falling);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->scoopCents, 0.0);
  // 6510 is 10 cents above note 65. Averaging the fall in as well would put the result about 29
  // cents lower.
  EXPECT_NEAR(m->cents, 10.0, 0.5);
  EXPECT_NEAR(*m->driftCentsPerS, 0.0, 5.0);  // the fall's first 12 cents stay in the note
}

TEST(NoteMeasures, DriftIsTheSlopeUnderTheVibrato) {
  for (const double slope : {-30.0, 12.0, 40.0}) {
    // The slope turns about 0.5 s, the middle of the note, so the mean offset stays zero for each
    // slope and the cents can be checked separately from the drift.
    const auto frames =
        noteFrames([&](double t) { return 6400 + slope * (t - 0.5) + vibratoCents(t, 5.8, 70); }, 1.0);
    const auto m = measureNote(frames);
    ASSERT_TRUE(m.has_value());
    ASSERT_TRUE(m->vibrato.has_value());
    EXPECT_NEAR(*m->driftCentsPerS, slope, 2.0);
    EXPECT_NEAR(m->cents, 0.0, 2.0);
    EXPECT_LT(*m->stabilityCents, 1.0);
  }
}

TEST(NoteMeasures, BadFramesAndDegenerateNotes) {
  // No voiced frame at all, or only frames without a usable pitch.
  std::vector<PitchFrame> none = {{.hz = 0, .confidence = 0, .voiced = false, .timestamp = 1.0},
                                  {.hz = 220, .confidence = 0.1, .voiced = false, .timestamp = 1.016}};
  // The second frame has a pitch of 220 Hz but is unvoiced, so it must not count.
  EXPECT_FALSE(measureNote(none).has_value());
  EXPECT_FALSE(measureNote({}).has_value());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // These frames claim to be voiced with full confidence, so the frequency itself has to be
  // checked before a logarithm is taken.
  std::vector<PitchFrame> unusable = {{.hz = nan, .confidence = 1, .voiced = true, .timestamp = 1.0},
                                      {.hz = inf, .confidence = 1, .voiced = true, .timestamp = 1.016},
                                      {.hz = -5, .confidence = 1, .voiced = true, .timestamp = 1.032}};
  EXPECT_FALSE(measureNote(unusable).has_value());

  // One frame: its pitch, and nothing that needs a curve.
  const std::vector<PitchFrame> one = {
      {.hz = 440.0 * std::exp2(0.2 / 12), .confidence = 1, .voiced = true, .timestamp = 2}};
  const auto single = measureNote(one);
  ASSERT_TRUE(single.has_value());
  EXPECT_EQ(single->midi, 69);
  EXPECT_NEAR(single->cents, 20.0, 1e-9);
  // A slope or a spread needs more than one point, so these are empty and not zero, which would
  // read as a perfectly steady note.
  EXPECT_FALSE(single->driftCentsPerS.has_value());
  EXPECT_FALSE(single->stabilityCents.has_value());
  EXPECT_FALSE(single->vibrato.has_value());

  // Octave errors of the detector inside a note, and unusable frames among good ones.
  auto frames = noteFrames([](double) { return 5505.0; }, 0.6);
  // A doubled frequency is 1200 cents too high and the halved one below 1200 too low. Left as they
  // are, these frames would break the 0.01 cent limit on the spread.
  frames[10].hz *= 2;
  frames[11].hz *= 2;
  frames[20].hz /= 2;
  // Still marked voiced: a NaN that reached a sum would turn the whole result into NaN.
  frames[25].hz = nan;
  frames[26].voiced = false;
  frames[26].hz = 0;
  const auto folded = measureNote(frames);
  ASSERT_TRUE(folded.has_value());
  EXPECT_EQ(folded->midi, 55);
  EXPECT_NEAR(folded->cents, 5.0, 1e-6);
  EXPECT_LT(*folded->stabilityCents, 0.01);
}

}  // namespace
}  // namespace larkline
