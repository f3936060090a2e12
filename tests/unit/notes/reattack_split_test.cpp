// Splitting notes where the sound is struck again, on synthetic level envelopes.
#include "core/notes/reattack_split.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "core/notes/find_notes.h"
#include "synthetic_note.h"

namespace larkline {
namespace {

using testing::noteFrames;

// Synthesises a tone with a chosen level curve, pairs it with pitch frames that never change, and
// checks where the note is split. As the pitch is flat, only the level can cause a split. Samples
// and frames share one clock, with sample 0 at time 0 and the note starting at kStart, so the two
// must be built from the same constants. The later tests reach the same split through findNotes
// and check the segmenter names.
constexpr double kStart = 1.0;  // the note's first frame
constexpr double kSeconds = 1.2;

// A 220 Hz tone from kStart on whose level in dB (0 = full) follows `dbAt(t)` from its start.
std::vector<float> toneWithLevel(const std::function<double(double)>& dbAt) {
  // Silence surrounds the note: one second before it and half a second after.
  std::vector<float> samples(static_cast<std::size_t>((kStart + kSeconds + 0.5) * 16000), 0.0F);
  for (std::size_t n = 0; n < samples.size(); ++n) {
    const double t = static_cast<double>(n) / 16000 - kStart;
    if (t < 0 || t > kSeconds) continue;
    // Decibels become an amplitude factor: -12 dB gives 0.3 * 0.251, about 0.075, against 0.3 at
    // full level.
    const double gain = 0.3 * std::pow(10.0, dbAt(t) / 20.0);
    samples[n] = static_cast<float>(gain * std::sin(2 * std::numbers::pi * 220 * t));
  }
  return samples;
}

TEST(ReattackSplit, ADipAndAFastRiseStartANewNoteAndSwellsDoNot) {
  struct Case {
    const char* what;
    std::function<double(double)> dbAt;
    std::vector<double> starts;  // of the notes expected, from the note's start
  };
  const auto dipAt = [](double at, double depthDb) {
    // The captures must be copies, because the lambda outlives the call that made it. The dip is
    // 60 ms wide, so one centred at 0.6 s ends at 0.63 s, and that rise is the start expected of
    // the new note.
    return [=](double t) { return std::fabs(t - at) < 0.03 ? -depthDb : 0.0; };
  };
  const Case cases[] = {
      {"steady", [](double) { return 0.0; }, {0.0}},
      {"struck again at 0.6 s after a 12 dB dip", dipAt(0.6, 12), {0.0, 0.63}},
      {"struck again twice",
       [](double t) { return std::fabs(t - 0.4) < 0.03 || std::fabs(t - 0.8) < 0.03 ? -10.0 : 0.0; },
       {0.0, 0.43, 0.83}},
      {"a 2 dB dip is too shallow", dipAt(0.6, 2), {0.0}},
      {"an 8 dB swell, as of a bow or a choir, is no release", dipAt(0.6, 8), {0.0}},
      {"a dip inside the attack belongs to it", dipAt(0.12, 12), {0.0}},
      {"6 Hz tremolo of +-4 dB",
       [](double t) { return 4.0 * std::sin(2 * std::numbers::pi * 6 * t) - 4.0; },
       {0.0}},
      {"slow crescendo of 12 dB", [](double t) { return -12.0 + 10.0 * t; }, {0.0}},
      {"struck again 4 dB softer",
       [](double t) { return t < 0.57 ? 0.0 : (t < 0.63 ? -14.0 : -4.0); },
       {0.0, 0.63}},
      // A release fading from 0.4 s, with a dip and a 7 dB rise at 0.8 s: it stays far under
      // the level the note had, so nothing is struck again.
      {"a wobble in a fading release",
       [](double t) {
         // At 0.8 s the fade has reached -20 dB. The dip takes it to -24.5 dB by 0.83 s, then the
         // level jumps to -17.5 dB: a rise of 7 dB that still ends far below the note's 0 dB.
         if (t < 0.4) return 0.0;
         const double fade = -50.0 * (t - 0.4);
         return t < 0.8 ? fade : (t < 0.83 ? fade - 3.0 : fade + 4.0);
       },
       {0.0}},
  };
  for (const Case& c : cases) {
    const std::vector<float> samples = toneWithLevel(c.dbAt);
    const auto frames = noteFrames([](double) { return 5700.0; }, kSeconds, kStart);
    // One segment covers the whole tone, and the split changes this vector in place.
    std::vector<NoteSegment> notes{{.startTime = kStart,
                                    .endTime = kStart + kSeconds,
                                    .pitchMidi = 57,
                                    .pitchMidiFloat = 57,
                                    .pitchHz = 220,
                                    .duration = kSeconds}};
    splitNotesAtReattacks(notes, frames, {.samples = samples});
    ASSERT_EQ(notes.size(), c.starts.size()) << c.what;
    for (std::size_t i = 0; i < notes.size(); ++i) {
      EXPECT_NEAR(notes[i].startTime, kStart + c.starts[i], 0.02) << c.what << " note " << i;
      EXPECT_EQ(notes[i].pitchMidi, 57) << c.what;
      // Both parts of a split need a duration of their own; one left over from the whole note
      // would still read 1.2 s.
      EXPECT_NEAR(notes[i].duration, notes[i].endTime - notes[i].startTime, 1e-9) << c.what;
      if (i > 0) {
        // Parts may leave a gap at the dip but must not overlap.
        EXPECT_LE(notes[i - 1].endTime, notes[i].startTime) << c.what;
      }
    }
    EXPECT_NEAR(notes.back().endTime, kStart + kSeconds, 0.02) << c.what;
  }
}

TEST(ReattackSplit, TheAccurateSegmenterSplitsARepeatedNoteAndTheSimpleOneKeepsItsRule) {
  const std::vector<float> samples =
      toneWithLevel([](double t) { return std::fabs(t - 0.6) < 0.03 ? -12.0 : 0.0; });
  const auto frames = noteFrames([](double) { return 5700.0; }, kSeconds, kStart);
  // The same frames and samples go to both segmenters, so the differing counts come from the
  // segmenter alone.
  EXPECT_EQ(findNotes(frames, {.samples = samples}, NoteSegmenter::Accurate).size(), 2U);
  EXPECT_EQ(findNotes(frames, {.samples = samples}, NoteSegmenter::Simple).size(), 1U);
  // Silence gives no notes and no signal at all splits nothing.
  EXPECT_TRUE(findNotes({}, {.samples = samples}, NoteSegmenter::Accurate).empty());
  // With no samples there is no level to judge, so the note found from the pitch frames stays
  // whole.
  EXPECT_EQ(findNotes(frames, {}, NoteSegmenter::Accurate).size(), 1U);
}

TEST(ReattackSplit, SegmenterNamesReadBackAndNothingElseIsOne) {
  for (const NoteSegmenter s : {NoteSegmenter::Simple, NoteSegmenter::Accurate}) {
    EXPECT_EQ(noteSegmenterFromText(noteSegmenterText(s)), s);
  }
  // Names are matched by case, so a capital letter is enough to be refused.
  EXPECT_FALSE(noteSegmenterFromText("Accurate").has_value());
  EXPECT_FALSE(noteSegmenterFromText("").has_value());
}

}  // namespace
}  // namespace larkline
